#include "repositories/secondary_events.h"

#include <gtest/gtest.h>

#include <string>

#include "common/compact_json.h"
#include "common/json_reader.h"
#include "support/repository_workspace.h"

namespace tessaron::repositories {
namespace {

using testing::envelope_of;
using testing::error_json;
using testing::index_of;
using testing::matter_scope;
using testing::RepositoryWorkspace;

// Each audit row as "matter|actor|type|entity type|entity id|payload|revision|command id|hash?".
std::vector<std::string> audit_rows(RepositoryWorkspace& w) {
  std::vector<std::string> rows;
  // In SQLite, joining text with NULL gives NULL for the whole expression, so each nullable column
  // goes through ifnull first. The hash is shown by its length only: a recorded hash reads as 64.
  // Ordering by id makes the order of writing part of what the tests compare.
  w.on_connection([&](db::Connection& c) {
    auto select = c.prepare(
        "SELECT ifnull(matter_id, 'NULL') || '|' || actor_type || '/' || ifnull(actor_id, 'NULL') || '|' || "
        "event_type || '|' || entity_type || '|' || entity_id || '|' || payload_json || '|' || revision || '|' || "
        "ifnull(command_id, 'NULL') || '|' || ifnull(length(command_hash), 'NULL') FROM audit_events ORDER BY id");
    // An ASSERT inside the lambda leaves only the lambda. After a failure the function still
    // returns, with the rows collected so far.
    ASSERT_TRUE(select.ok());
    ASSERT_TRUE(db::for_each_row(select.value(), [&](db::Statement& s) {
                  rows.push_back(s.column_text(0));
                  return Status<std::string>(ok_unit());
                }).ok());
  });
  return rows;
}

// A workspace whose client update and delete executors answer with client_data. The default names
// no affected matter, and a test may replace the data between two sends.
struct ClientWorkspace : RepositoryWorkspace {
  Json client_data = read_json(R"({"id":"client-1","affectedMatters":[]})").value();

  ClientWorkspace() {
    for (const std::size_t index : {index_of<ClientUpdate>(), index_of<ClientDelete>()}) {
      // Capturing this means client_data is read when the command runs, not when the executor is
      // installed. It also ties the executors to this object, which must stay where it is while
      // they are in use.
      executors[index] = [this](db::Connection&, const RepositoryCommand& command) -> RepositoryResult<ExecutorOutcome> {
        const bool update = std::holds_alternative<ClientUpdate>(command);
        return ExecutorOutcome{update ? "client.updated" : "client.deleted", client_data};
      };
    }
  }
  CommandEnvelope client_command(std::string command_id, bool update, std::int64_t expected) {
    RepositoryCommand payload;
    if (update) {
      ClientUpdate client;
      client.id = "client-1";
      payload = client;
    } else {
      ClientDelete client;
      client.id = "client-1";
      payload = client;
    }
    // The scope is the workspace and not a matter, so expected counts workspace revisions.
    CommandEnvelope envelope =
        envelope_of(std::move(command_id), {"workspace", workspace_id}, "client-1", expected, payload, "client");
    // A named actor lets the tests see that the secondary rows carry the same actor as the
    // command.
    envelope.actor.actor_id = "lawyer-1";
    return envelope;
  }
};

TEST(SecondaryEvents, AMatterDeletionRecordsTheWorkspaceStepBeforeItsOwnEvent) {
  RepositoryWorkspace w;
  w.add_matter("m-1");
  MatterDelete remove;
  remove.id = "m-1";
  auto removed = w.send(envelope_of("c-7", matter_scope("m-1"), "m-1", 0, remove));
  ASSERT_TRUE(removed.ok()) << error_json(removed);
  // The workspace row comes first and has no matter, command id or hash; its revision 1 equals the
  // workspaceRevision in the deletion's data. The command's own row follows with c-7 and a hash of
  // 64 characters.
  EXPECT_EQ(audit_rows(w), (std::vector<std::string>{
                               "NULL|local-user/NULL|workspace.matterRemoved|matter|m-1|"
                               R"({"causedByCommandId":"c-7","matterId":"m-1"}|1|NULL|NULL)",
                               R"(m-1|local-user/NULL|matter.deleted|matter|m-1|{"data":{"id":"m-1","workspaceRevision":1}}|1|c-7|64)",
                           }));
}

TEST(SecondaryEvents, AClientChangeRecordsOneEventPerAffectedMatterInTheExecutorsOrder) {
  ClientWorkspace w;
  // The ids are deliberately unsorted and the revisions unrelated, so the rows show that order and
  // revision are taken from this list: m-3 at 4, m-1 at 1, m-2 at 9.
  w.client_data = read_json(R"({"id":"client-1","affectedMatters":[{"id":"m-3","revision":4},{"id":"m-1","revision":1},
                                {"id":"m-2","revision":9}]})")
                      .value();
  auto updated = w.send(w.client_command("c-1", true, 0));
  ASSERT_TRUE(updated.ok()) << error_json(updated);
  const std::string payload = R"({"causedByCommandId":"c-1","clientId":"client-1"})";
  EXPECT_EQ(audit_rows(w), (std::vector<std::string>{
                               "m-3|local-user/lawyer-1|matter.clientSnapshotUpdated|client|client-1|" + payload + "|4|NULL|NULL",
                               "m-1|local-user/lawyer-1|matter.clientSnapshotUpdated|client|client-1|" + payload + "|1|NULL|NULL",
                               "m-2|local-user/lawyer-1|matter.clientSnapshotUpdated|client|client-1|" + payload + "|9|NULL|NULL",
                               "NULL|local-user/lawyer-1|client.updated|client|client-1|{\"data\":" +
                                   compact_json_text(w.client_data).value() + "}|1|c-1|64",
                           }));
  // The three secondary rows name c-1 only inside their payload, which leaves one row that answers
  // to the command id.
  EXPECT_EQ(w.integer("SELECT COUNT(*) FROM audit_events WHERE command_id = 'c-1'"), 1);

  // A deletion that no matter referenced adds nothing beside its own event; its replay adds nothing at all.
  w.client_data = read_json(R"({"affectedMatters":[]})").value();
  // The update moved the workspace from revision 0 to 1, hence the expected 1. Four rows plus this
  // one make five.
  ASSERT_TRUE(w.send(w.client_command("c-2", false, 1)).ok());
  EXPECT_EQ(audit_rows(w).size(), 5u);
  EXPECT_EQ(w.text("SELECT event_type FROM audit_events ORDER BY id DESC LIMIT 1"), "client.deleted");
  // Sent again with the same expected revision, now out of date, the command is answered as a
  // replay.
  ASSERT_TRUE(w.send(w.client_command("c-2", false, 1)).ok());
  EXPECT_EQ(audit_rows(w).size(), 5u);
}

TEST(SecondaryEvents, ACommandIdOfControlCharactersIsTooLargeOnlyWhereItIsRepeated) {
  ClientWorkspace w;
  w.add_matter("m-1");
  // Escaping turns these 200 bytes into 1,200 once the id is written into a JSON payload.
  const std::string id(200, '\x01');  // written as 200 six-byte escapes
  MatterDelete remove;
  remove.id = "m-1";
  const std::string too_large = R"({"code":"VALIDATION_ERROR","message":"secondary event payload is too large"})";
  const std::string before = w.snapshot();
  EXPECT_EQ(error_json(w.send(w.client_command(id, true, 0))), too_large);
  // The default data has an empty affectedMatters, so the size is refused even when there is no
  // matter to write an event for.
  EXPECT_EQ(error_json(w.send(w.client_command(id, false, 0))), too_large);
  EXPECT_EQ(error_json(w.send(envelope_of(id, matter_scope("m-1"), "m-1", 0, remove))), too_large);
  EXPECT_EQ(w.snapshot(), before);
  // Adding a chronology entry has no secondary event that repeats the id, so the same id is
  // accepted. It also shows that the three refusals did not consume it.
  auto other = w.send(testing::chronology_add(id, "m-1", "e-1", 0));
  EXPECT_TRUE(other.ok()) << error_json(other);
}

TEST(SecondaryEvents, DataThatBreaksTheExecutorsContractIsAPersistenceError) {
  ClientWorkspace w;
  // Each row breaks one expectation: an object at the top, an affectedMatters array, object items,
  // a text id and an integer revision. 1.0 does not count as an integer, and 9223372036854775808
  // is one more than a signed 64-bit integer can hold. The fourth row has a valid item before the
  // bad one, so it also tests that nothing is kept from the good part.
  const char* rows[] = {
      R"([])",
      R"({"id":"client-1"})",
      R"({"affectedMatters":{}})",
      R"({"affectedMatters":[{"id":"m-1","revision":1},"m-2"]})",
      R"({"affectedMatters":[{"id":7,"revision":1}]})",
      R"({"affectedMatters":[{"id":"m-1"}]})",
      R"({"affectedMatters":[{"id":"m-1","revision":1.0}]})",
      R"({"affectedMatters":[{"id":"m-1","revision":"1"}]})",
      R"({"affectedMatters":[{"id":"m-1","revision":9223372036854775808}]})",
  };
  const std::string before = w.snapshot();
  for (const char* data : rows) {
    w.client_data = read_json(data).value();
    // Reusing c-1 with expected revision 0 works on every pass because a failed command leaves
    // neither its id nor a new revision behind.
    EXPECT_EQ(error_json(w.send(w.client_command("c-1", true, 0))),
              R"({"code":"PERSISTENCE_ERROR","message":"The local repository operation failed"})")
        << data;
  }
  EXPECT_EQ(w.snapshot(), before);

  RepositoryWorkspace deletion;
  deletion.add_matter("m-1");
  // The deletion needs an object with an integer workspaceRevision; these are not an object, lack
  // the member, or hold a fraction or text.
  const char* delete_rows[] = {R"("m-1")", R"({"id":"m-1"})", R"({"workspaceRevision":1.5})",
                               R"({"workspaceRevision":"1"})"};
  const std::string unchanged = deletion.snapshot();
  for (const char* data : delete_rows) {
    // The lambda refers to the loop variable, which is sound because it is replaced on each pass
    // and called only within that pass.
    deletion.executors[index_of<MatterDelete>()] = [&](db::Connection&, const RepositoryCommand&) {
      return RepositoryResult<ExecutorOutcome>(ExecutorOutcome{"matter.deleted", read_json(data).value()});
    };
    MatterDelete remove;
    remove.id = "m-1";
    EXPECT_EQ(error_json(deletion.send(envelope_of("c-1", matter_scope("m-1"), "m-1", 0, remove))),
              R"({"code":"PERSISTENCE_ERROR","message":"The local repository operation failed"})")
        << data;
  }
  EXPECT_EQ(deletion.snapshot(), unchanged);
}

}  // namespace
}  // namespace tessaron::repositories
