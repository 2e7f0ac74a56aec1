// A real workspace with the process's executors, and commands sent with the envelope their variant binds
// to (scope, entity, the scope's current revision), so that a test names only the payload.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/json_reader.h"
#include "support/repository_workspace.h"

namespace tessaron::repositories::testing {

// Builds a payload inside an initializer, where statements cannot stand, such as a row of a case
// table. P starts value-initialized, and callers must name it, because it cannot be deduced from a
// lambda passed as a std::function.
template <class P>
P payload_with(const std::function<void(P&)>& set) {
  P p{};
  set(p);
  return p;
}

// Leaves kind unset, so a test sees the default unless it sets one. The default name has two dots
// and an upper-case extension.
inline DocumentInput document_input(std::string id, std::string path, std::string name = "Reply.final.PDF") {
  DocumentInput d;
  d.id = std::move(id);
  d.path = std::move(path);
  d.name = std::move(name);
  d.size_bytes = 1234;
  // Reads d.id and not the parameter, which has been moved from by now; "d-2" gives "fp-d-2".
  d.fingerprint = "fp-" + d.id;
  d.mime_type = "application/pdf";
  d.needs_ocr = false;
  return d;
}

inline MatterCreate matter_create(std::string id, std::vector<DocumentInput> documents = {}) {
  MatterCreate create;
  create.id = std::move(id);
  create.name = "Matter " + create.id;
  create.documents = std::move(documents);
  return create;
}

// Fills the aggregate by position, so the arguments must follow the declaration order of
// DocumentAttach. Several neighbours are strings, and a swap among them would still compile.
inline DocumentAttach document_attach(const std::string& matter_id, const DocumentInput& d) {
  return DocumentAttach{d.id, matter_id, d.path, d.name, d.size_bytes, d.fingerprint, d.mime_type, d.needs_ocr, d.kind};
}

struct MatterWorkspace : RepositoryWorkspace {
  // Counts the envelopes built, not just those sent, so that each gets its own command id:
  // command-1, command-2 and so on.
  int sent = 0;

  MatterWorkspace() { executors = repository_executors(); }

  // The envelope of the payload's variant, at its scope's current revision.
  CommandEnvelope envelope_for(const RepositoryCommand& payload) {
    std::string command_id = "command-" + std::to_string(++sent);
    return std::visit(
        [&](const auto& p) {
          using P = std::decay_t<decltype(p)>;
          // These two variants are bound to the workspace and its revision, because the matter
          // they name need not exist yet; the payload's id still becomes the entity id.
          if constexpr (std::is_same_v<P, MatterCreate> || std::is_same_v<P, LegacyMatterImport>) {
            return envelope_of(command_id, {"workspace", workspace_id}, p.id, workspace_revision(), payload);
          } else if constexpr (std::is_same_v<P, MatterUpdate> || std::is_same_v<P, MatterDelete>) {
            return envelope_of(command_id, matter_scope(p.id), p.id, revision_of(p.id), payload);
          } else if constexpr (requires { p.matter_id; p.id; }) {
            return envelope_of(command_id, matter_scope(p.matter_id), p.id, revision_of(p.matter_id), payload,
                               "record");
          } else {
            // std::visit instantiates this branch for each variant without a rule, workflowReplace
            // for one, so it has to compile and can fail only when such a payload is really sent.
            ADD_FAILURE() << "no envelope rule for this variant";
            return CommandEnvelope{};
          }
        },
        payload);
  }

  // Reads the revision just before sending, so the command is never stale by accident. A test for
  // a conflict calls envelope_for, changes the envelope and sends it itself.
  RepositoryResult<CommandReply> run(const RepositoryCommand& payload) { return send(envelope_for(payload)); }

  // The reply's data, or the error object.
  std::string answer(const RepositoryCommand& payload) {
    auto reply = run(payload);
    return reply.ok() ? reply.value().data.dump() : error_json(reply);
  }

  // Sends the payload and expects it to pass.
  CommandReply ok(const RepositoryCommand& payload) {
    auto reply = run(payload);
    EXPECT_TRUE(reply.ok()) << error_json(reply);
    // On a refusal the test is marked as failed but goes on with an empty reply, so later checks
    // on that reply may fail as well; the first message is the one to read.
    return reply.ok() ? std::move(reply).value() : CommandReply{};
  }

  std::int64_t workspace_revision() {
    std::int64_t value = -1;
    on_connection([&](db::Connection& c) { value = read_domain_revision(c, "workspace", workspace_id).value(); });
    return value;
  }

  // The ASSERT returns from the lambda alone: a bad statement fails the test, yet the caller
  // carries on with its next line.
  void sql(std::string_view statement) {
    on_connection([&](db::Connection& c) {
      auto ran = c.execute_batch(std::string(statement));
      ASSERT_TRUE(ran.ok()) << ran.error() << ": " << statement;
    });
  }

  // Every row of the tables these commands write, one text per table.
  std::string rows() {
    std::string all;
    on_connection([&](db::Connection& c) {
      // The inner ORDER BY keeps the text stable between two calls. Nullable columns go through
      // ifnull because a NULL would turn the whole row into NULL, which group_concat skips.
      // Revisions and the audit count are included so that a refused command which still stepped a
      // counter or logged an event shows up as a difference.
      for (const char* query : {
               "SELECT group_concat(id || '|' || name || '|' || ifnull(client_id, '-') || '|' || client_name || '|' || "
               "court || '|' || status || '|' || outcome, ';') FROM (SELECT * FROM matters ORDER BY id)",
               "SELECT group_concat(id || '|' || matter_id || '|' || path || '|' || ifnull(current_version_id, '-'), "
               "';') FROM (SELECT * FROM documents ORDER BY id)",
               "SELECT group_concat(id || '|' || document_id, ';') FROM (SELECT * FROM document_versions ORDER BY id)",
               "SELECT group_concat(id || '|' || ifnull(matter_id, '-') || '|' || ifnull(document_id, '-'), ';') "
               "FROM (SELECT * FROM sources ORDER BY id)",
               "SELECT group_concat(id || '|' || source_id, ';') FROM (SELECT * FROM source_snapshots ORDER BY id)",
               "SELECT group_concat(id || '|' || title || '|' || description || '|' || status || '|' || "
               "ifnull(parent_issue_id, '-'), ';') FROM (SELECT * FROM issues ORDER BY id)",
               "SELECT group_concat(id || '|' || ifnull(issue_id, '-') || '|' || text || '|' || status, ';') "
               "FROM (SELECT * FROM matter_claims ORDER BY id)",
               "SELECT group_concat(id || '|' || ifnull(issue_id, '-') || '|' || revision || '|' || text || '|' || "
               "status, ';') FROM (SELECT * FROM legal_propositions ORDER BY id)",
               "SELECT group_concat(id || '|' || ifnull(source_snapshot_id, '-') || '|' || ifnull(exhibit_number, '-') "
               "|| '|' || description || '|' || admissibility_status, ';') FROM (SELECT * FROM evidence ORDER BY id)",
               "SELECT group_concat(scope_type || '/' || scope_id || '=' || revision, ';') FROM domain_revisions",
               "SELECT count(*) FROM audit_events"}) {
        // A query that fails puts its error text in angle brackets into the result, so the other
        // tables are still read.
        auto part = db::query_text(c, query);
        all += (part.ok() ? part.value() : "<" + part.error() + ">") + "\n";
      }
    });
    return all;
  }
};

inline std::string validation(const std::string& message) {
  return repository_error_to_json(repository_validation_error(message)).dump();
}
inline std::string not_found(const std::string& entity) {
  return repository_error_to_json(repository_not_found(entity)).dump();
}
// Takes no argument because the answer does not say which constraint failed; a taken id and a
// missing client compare equal.
inline std::string persistence() { return repository_error_to_json(repository_persistence_error()).dump(); }

}  // namespace tessaron::repositories::testing
