// A real migrated SQLCipher workspace approved for the window "main" (key in a fake credential store),
// envelopes built in code, and test-double executors that write rows and answer outcomes of the shapes
// the domain executors answer.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "commands/command_types.h"
#include "common/json_reader.h"
#include "native_state.h"
#include "repositories/audit.h"
#include "repositories/dispatch.h"
#include "secure_storage/workspace_connection.h"
#include "support/fake_credential_store.h"
#include "support/temp_folder.h"
#include "workspace_security.h"

namespace tessaron::repositories::testing {

// A reply of the read door as the page takes it: its JSON text, which it keeps, read into value.
inline ::tessaron::CommandReply with_text_read(::tessaron::CommandReply reply) {
  // Without text, value already holds the answer or the rejection and is left alone.
  if (!reply.text) return reply;
  auto value = read_json(*reply.text);
  EXPECT_TRUE(value.ok()) << *reply.text;
  // Text that cannot be read leaves value as it was, with the failure already recorded above.
  if (value) reply.value = std::move(value).value();
  return reply;
}

// The variant index of a payload type.
template <class P>
std::size_t index_of() {
  // Builds a default P inside the variant to ask for its index, so P must be default constructible
  // and occur exactly once among the alternatives.
  return RepositoryCommand(std::in_place_type<P>).index();
}

// Builds the typed envelope that send() takes, without passing through JSON. The entity type
// defaults to "matter", so commands on other entities must name theirs, as chronology_add does.
inline CommandEnvelope envelope_of(std::string command_id, Scope scope, std::optional<std::string> entity_id,
                                   std::int64_t expected_revision, RepositoryCommand payload,
                                   std::string entity_type = "matter") {
  CommandEnvelope envelope;
  envelope.command_id = std::move(command_id);
  envelope.command_version = 1;
  envelope.actor = {"local-user", std::nullopt};
  envelope.scope = std::move(scope);
  envelope.entity = {std::move(entity_type), std::move(entity_id)};
  envelope.expected_revision = expected_revision;
  envelope.payload = std::move(payload);
  return envelope;
}

inline Scope matter_scope(std::string id) { return {"matter", std::move(id)}; }

// A one-row command of a matter: chronologyAdd.
inline CommandEnvelope chronology_add(std::string command_id, const std::string& matter_id, std::string entry_id,
                                      std::int64_t expected_revision) {
  ChronologyAdd add;
  // Copied, because entry_id is moved into the envelope's entity below; payload and entity then
  // name the same entry.
  add.id = entry_id;
  add.matter_id = matter_id;
  add.date = "2026-01-02";
  add.event = "Hearing";
  add.source_reference = "p. 4";
  return envelope_of(std::move(command_id), matter_scope(matter_id), std::move(entry_id), expected_revision,
                     std::move(add), "chronology");
}

// Prepares, binds and runs one statement, the first value going to ?1, the second to ?2 and so on.
// The three steps stop at the first failure, and each failure becomes the same persistence error,
// so SQLite's own message is lost. A statement that matches no row still succeeds.
template <class... Values>
Status<RepositoryError> run_sql(db::Connection& connection, std::string_view sql, const Values&... values) {
  auto statement = connection.prepare(sql);
  if (!statement || !statement.value().bind_all(values...) || !statement.value().run()) {
    return fail(repository_persistence_error());
  }
  return ok_unit();
}

inline Json object_with_id(const std::string& id) {
  Json data = Json::object();
  data["id"] = id;
  return data;
}

// Matters (create, update, delete with the workspace step) and chronology entries, as their executors do.
inline ExecutorTable test_executors() {
  // Slots are found by payload type through index_of, so reordering the variant needs no change
  // here. An executor stored under the wrong type would make its std::get throw.
  ExecutorTable table;
  table[index_of<MatterCreate>()] = [](db::Connection& c, const RepositoryCommand& command) -> RepositoryResult<ExecutorOutcome> {
    const auto& create = std::get<MatterCreate>(command);
    if (!run_sql(c, "INSERT INTO matters (id, name) VALUES (?1, ?2)", create.id, create.name)) {
      return fail(repository_persistence_error());
    }
    // The revision row is made together with the matter, since revision_of() and later commands on
    // the matter's scope read it.
    auto revision = insert_matter_revision_row(c, create.id);
    if (!revision) return fail(std::move(revision).error());
    return ExecutorOutcome{"matter.created", object_with_id(create.id)};
  };
  table[index_of<MatterUpdate>()] = [](db::Connection& c, const RepositoryCommand& command) -> RepositoryResult<ExecutorOutcome> {
    const auto& update = std::get<MatterUpdate>(command);
    // Values bind by number, not by place in the text: the id is ?1 although ?2 comes first.
    if (!run_sql(c, "UPDATE matters SET name = ?2 WHERE id = ?1", update.id, update.name)) {
      return fail(repository_persistence_error());
    }
    // An UPDATE without a match is no SQL error, so the row count is what tells a missing matter.
    // It must be read before another statement changes it. Setting the name a matter already has
    // still counts as one row.
    if (c.changes() == 0) return fail(repository_not_found("matter"));
    return ExecutorOutcome{"matter.updated", object_with_id(update.id)};
  };
  table[index_of<MatterDelete>()] = [](db::Connection& c, const RepositoryCommand& command) -> RepositoryResult<ExecutorOutcome> {
    const auto& remove = std::get<MatterDelete>(command);
    if (!run_sql(c, "DELETE FROM matters WHERE id = ?1", remove.id)) return fail(repository_persistence_error());
    auto workspace = read_workspace_uuid(c);
    if (!workspace) return fail(std::move(workspace).error());
    // The revision just read is passed to the advance below as the one it starts from.
    auto current = read_domain_revision(c, "workspace", workspace.value());
    if (!current) return fail(std::move(current).error());
    auto advanced = advance_domain_revision(c, "workspace", workspace.value(), current.value());
    if (!advanced) return fail(std::move(advanced).error());
    Json data = object_with_id(remove.id);
    // Reports the workspace's new revision in the outcome, because the command's own scope is the
    // matter and not the workspace.
    data["workspaceRevision"] = advanced.value();
    return ExecutorOutcome{"matter.deleted", std::move(data)};
  };
  table[index_of<ChronologyAdd>()] = [](db::Connection& c, const RepositoryCommand& command) -> RepositoryResult<ExecutorOutcome> {
    const auto& add = std::get<ChronologyAdd>(command);
    if (!run_sql(c,
                 "INSERT INTO chronology (id, matter_id, event_date, event_description, source_reference) "
                 "VALUES (?1, ?2, ?3, ?4, ?5)",
                 add.id, add.matter_id, add.date, add.event, add.source_reference)) {
      return fail(repository_persistence_error());
    }
    return ExecutorOutcome{"chronology.added", object_with_id(add.id)};
  };
  return table;
}

// Plain state for a test to construct, not a gtest fixture class. Member order matters: temp must
// exist before folder is made in it, and the constructor body then approves that folder before it
// opens a connection. send() and on_connection() both go through the same state, store, window and
// folder.
struct RepositoryWorkspace {
  NativeState state{make_authorization_registry()};
  testing_support::TempFolder temp;
  std::string folder = temp.make_folder("workspace");
  tessaron::testing::FakeCredentialStore store;
  ExecutorTable executors = test_executors();
  std::string workspace_id;

  RepositoryWorkspace() {
    // EXPECT, because gtest's fatal assertions return from the function and cannot stand in a
    // constructor.
    EXPECT_TRUE(approve_workspace_for_window(state, "main", folder).ok());
    // Read once and kept, as workspace commands need the id for their scope. It stays empty if the
    // connection fails to open.
    on_connection([&](db::Connection& c) { workspace_id = read_workspace_uuid(c).value(); });
  }

  RepositoryResult<CommandReply> send(const CommandEnvelope& envelope) {
    // The table is passed at each call, so a test can replace an executor between two sends.
    return dispatch_repository_command(state, store, "main", folder, envelope, executors);
  }

  // Runs f on the workspace's connection while holding its lock; f must not keep the reference
  // after it returns. A fatal assertion leaves this function alone: f is then not run, and the
  // caller goes on with its initial value.
  template <class F>
  void on_connection(F&& f) {
    auto handle = open_workspace_connection(state, store, "main", folder);
    ASSERT_TRUE(handle.ok()) << handle.error().message;
    // Declared after handle, so the lock is released before the handle goes away.
    auto lock = handle.value()->lock();
    ASSERT_TRUE(lock.ok());
    f(lock.value().connection());
  }

  std::int64_t integer(std::string_view sql) {
    // Returned when the connection or the query fails; the recorded failure tells it from a query
    // that really answers -1.
    std::int64_t value = -1;
    on_connection([&](db::Connection& c) {
      auto answer = db::query_int64(c, sql);
      ASSERT_TRUE(answer.ok()) << answer.error() << ": " << sql;
      value = answer.value();
    });
    return value;
  }
  std::string text(std::string_view sql) {
    std::string value;
    on_connection([&](db::Connection& c) {
      auto answer = db::query_text(c, sql);
      ASSERT_TRUE(answer.ok()) << answer.error() << ": " << sql;
      value = answer.value();
    });
    return value;
  }
  std::int64_t revision_of(const std::string& matter_id) {
    // Read anew at every call, so it follows commands sent in between.
    std::int64_t value = -1;
    on_connection([&](db::Connection& c) { value = read_domain_revision(c, "matter", matter_id).value(); });
    return value;
  }
  // Everything the repository writes, as one text: revisions, audit events and the test tables' rows.
  std::string snapshot() {
    // Meant for comparing before and after a command that must change nothing. A matter m1 at
    // revision 3 appears as "matter/m1=3@" and its updated_at, so a changed time shows even at an
    // equal revision. The ifnull is needed: a NULL command_id would turn the whole joined text of
    // that event NULL, and group_concat skips NULLs.
    std::string all;
    on_connection([&](db::Connection& c) {
      for (const char* sql :
           {"SELECT group_concat(scope_type || '/' || scope_id || '=' || revision || '@' || updated_at, ';') "
            "FROM domain_revisions",
            "SELECT group_concat(id || ',' || event_id || ',' || event_type || ',' || ifnull(command_id, '-'), ';') "
            "FROM audit_events",
            "SELECT group_concat(id || ',' || name, ';') FROM matters",
            "SELECT group_concat(id || ',' || event_description, ';') FROM chronology"}) {
        auto part = db::query_text(c, sql);
        // A failing query leaves its error in angle brackets on its own line, and the remaining
        // tables are still read.
        all += (part.ok() ? part.value() : "<" + part.error() + ">") + "\n";
      }
    });
    return all;
  }

  // A matter with its revision row at 0, written directly.
  void add_matter(const std::string& id) {
    on_connection([&](db::Connection& c) {
      ASSERT_TRUE(run_sql(c, "INSERT INTO matters (id, name) VALUES (?1, 'Matter')", id));
      // Uses the same helper as the MatterCreate executor, so both ways of making a matter start
      // with the same revision row.
      ASSERT_TRUE(insert_matter_revision_row(c, id).ok());
    });
  }
};

inline std::string error_json(const RepositoryResult<CommandReply>& result) {
  // The bare word "ok" is not a JSON object, so a success cannot match an expected error.
  return result.ok() ? "ok" : repository_error_to_json(result.error()).dump();
}

}  // namespace tessaron::repositories::testing
