/*
 * Pins the command table: its names, their order and the presence of a body for each entry. The
 * names are collected from the table and compared with a list written out here, so adding,
 * removing or moving a command means changing this list as well.
 */
#include "command_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/build_flavor.h"

namespace tessaron {
namespace {

TEST(CommandTable, ListsEveryFolderCommandsOnceInTheirFixedOrder) {
  std::vector<std::string> expected = {
      "get_ocr_capabilities",        "import_document",         "list_document_reviews",
      "resolve_document_review",     "export_document_version", "tombstone_document_version",
      "validate_document_consistency", "run_next_document_job", "get_document_job", "cancel_document_job",
      "search_document_spans",       "list_matter_intelligence_spans", "list_document_versions",
      "get_document_preview",        "recover_document_operations", "prepare_legacy_matter_import",
      "finalize_legacy_matter_import", "allow_workspace_path",  "get_default_workspace",
      "write_selected_export",       "scan_directory",          "scan_directory_paginated",
      "list_workspace_text_excerpts",
      "initialize_database",         "check_database_integrity",
      "get_workspace_encryption_status", "export_workspace_recovery_key", "import_workspace_recovery_key",
      "schedule_database_restore", "create_database_backup", "run_due_backup", "get_backup_schedule",
      "set_backup_schedule",         "secure_auth_set",         "secure_auth_get",
      "secure_auth_remove",          "store_provider_key",          "clear_provider_key",
      "provider_keys_set",           "execute_repository_command", "execute_repository_query",
      "save_draft_recovery",         "load_draft_recovery",     "remove_draft_recovery",
      "consume_controlled_export",   "verify_document_egress_policy_signature",
      "import_document_egress_policy", "read_document_egress_policy",
      "create_run_outbox",           "transition_run_outbox",   "update_run_outbox",
      "get_run_outbox",              "purge_run_outbox_private", "recover_runtime_task",
      "recover_controlled_drafting_run", "list_run_outbox_events", "verify_run_outbox_chain",
      "assemble_local_context",      "resolve_local_input_revisions",
  };
  // The test commands are present in test builds alone and come after the regular ones, so they
  // are appended here and the list above holds for both kinds of build.
  if (build::kTest) {
    expected.insert(expected.end(), {"test_break_state_lock", "test_fail_in_task", "test_echo", "test_call_pieces_read"});
  }
  std::vector<std::string> names;
  for (const CommandEntry& entry : command_table()) {
    names.emplace_back(entry.name);
    // A name without a body would be listed but have nothing to run. EXPECT lets the loop go on,
    // so one run reports every such name.
    EXPECT_TRUE(static_cast<bool>(entry.body)) << entry.name;
  }
  // Comparing whole vectors also catches a name that is listed twice, which a lookup name by name
  // would miss.
  EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace tessaron
