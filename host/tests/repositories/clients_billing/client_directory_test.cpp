/*
 * Runs client commands and list queries against a repository door and checks the reply, the audit
 * rows and the stored tables together. Creating, updating and deleting a client advance the
 * workspace revision, while linking advances the matter alone. Updates and deletes also carry
 * through to linked matters, whose rows hold a copy of the client's name. Refusals are checked by
 * comparing state read before and after the command. Tests that need rows the commands would
 * refuse insert them with SQL on the door's connection first.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/repository_door.h"
#include "support/statement_steps.h"

namespace tessaron::repositories {
namespace {

using testing::json;
using testing::kPersistenceFailure;
using testing::not_found;
using testing::rejection;
using testing::RepositoryDoor;
using testing::validation;

// Fills in all six data members, because the decoder refuses a clientCreate with one left out.
// Omitted arguments become empty strings, which the field checks accept for everything except id
// and name.
Json client(const std::string& type, const std::string& id, const std::string& name, std::string email = "",
            std::string phone = "", std::string company = "", std::string address = "") {
  return Json{{"type", type}, {"id", id},         {"name", name},      {"email", std::move(email)},
              {"phone", std::move(phone)}, {"company", std::move(company)}, {"address", std::move(address)}};
}

// Sends each command under the scope it belongs to: create, update and delete go to the workspace,
// link goes to the matter. That choice decides whose revision the command advances.
struct Directory : RepositoryDoor {
  ::tessaron::CommandReply create(const Json& payload) {
    // The envelope's entity id is taken from the payload, so the two agree and a test reaches the
    // check it is after. The payload must hold a string id.
    return workspace_command("client", payload["id"].get<std::string>(), payload);
  }
  ::tessaron::CommandReply create(const std::string& id, const std::string& name) {
    return create(client("clientCreate", id, name));
  }
  ::tessaron::CommandReply update(const std::string& id, const std::string& name) {
    // The contact members go out as empty strings here, so tests using this helper look at the
    // name and not at the contact details.
    return workspace_command("client", id, client("clientUpdate", id, name));
  }
  ::tessaron::CommandReply remove(const std::string& id) {
    return workspace_command("client", id, Json{{"type", "clientDelete"}, {"id", id}});
  }
  ::tessaron::CommandReply link(const std::string& matter_id, Json client_id) {
    // The client id is a Json value rather than a string so that a test can pass nullptr, which
    // unlinks, as well as an id, which links.
    return matter_command(matter_id, "matter", matter_id,
                          Json{{"type", "clientLinkMatter"}, {"matterId", matter_id}, {"clientId", std::move(client_id)}});
  }
  // The audit events of a command, as "event type / matter / entity type / entity id / revision / payload".
  std::string events_of(const ::tessaron::CommandReply& reply) {
    const std::string command_id = reply.value["commandId"].get<std::string>();
    // A command's own event carries its id in command_id. The events it causes in matters leave
    // that column null and name the command inside their payload, so both conditions are needed to
    // collect the set. Each nullable column goes through ifnull because joining null with || would
    // turn the whole row into null. Ordering by id shows the sequence in which the events were
    // written.
    return column(
        "SELECT event_type || ' ' || ifnull(matter_id, '-') || ' ' || entity_type || ' ' || ifnull(entity_id, '-') || "
        "' ' || revision || ' ' || payload_json || ' ' || ifnull(command_id, '-') FROM audit_events "
        "WHERE command_id = '" + command_id + "' OR json_extract(payload_json, '$.causedByCommandId') = '" + command_id +
        "' ORDER BY id");
  }
};

TEST(ClientDirectory, CreateAdvancesTheWorkspaceAndListsTheClient) {
  Directory door;
  // Expectations are relative to this value, so the test does not depend on the revision a new
  // door starts with.
  const std::int64_t before = door.workspace_revision();
  const auto created = door.create(client("clientCreate", "client-1", " Asha Rao ", "asha@example.in", "+91 1", "Rao & Co",
                                          "1 MG Road"));
  ASSERT_TRUE(created.ok) << created.value.dump();
  EXPECT_EQ(created.value["revision"], before + 1);
  EXPECT_EQ(created.value["event"]["eventType"], "client.created");
  EXPECT_EQ(created.value["event"]["entityType"], "client");
  EXPECT_EQ(created.value["data"].dump(), R"({"id":"client-1"})");
  // The matter column prints as '-' because creating a client belongs to no matter, and the
  // revision is the workspace's new one.
  EXPECT_EQ(door.events_of(created),
            "client.created - client client-1 " + std::to_string(before + 1) + R"( {"data":{"id":"client-1"}} )" +
                created.value["commandId"].get<std::string>());
  EXPECT_EQ(door.workspace_revision(), before + 1);

  const Json list = door.query_value(R"({"type":"clientList"})");
  EXPECT_EQ(list["revision"], before + 1);
  ASSERT_EQ(list["items"].size(), 1u);
  Json item = list["items"][0];
  // The time differs on each run, so it is taken out before the exact comparison and checked
  // against a window of two minutes either side. That check compares text, which works only while
  // the column has the same layout as SQLite's datetime().
  const std::string created_at = item["createdAt"].get<std::string>();
  item.erase("createdAt");
  // The blanks around the name come back unchanged: a name of blanks alone is refused, but a name
  // is not trimmed when stored.
  EXPECT_EQ(item.dump(), R"({"address":"1 MG Road","company":"Rao & Co","email":"asha@example.in","id":"client-1",)"
                         R"("name":" Asha Rao ","phone":"+91 1"})");
  // A UTC time stamp in the column's form, whatever the process's time zone.
  EXPECT_EQ(door.integer(("SELECT '" + created_at +
                          "' BETWEEN datetime('now', '-120 seconds') AND datetime('now', '+120 seconds')")
                             .c_str()),
            1);
}

TEST(ClientDirectory, ChecksComeInTheirOrderAndNothingIsWrittenOnAFailure) {
  // One byte over the limit of 10,000, while the next string sits exactly on it.
  const std::string big(10'001, 'x');
  const std::string limit(10'000, 'x');
  // Each appended character takes two bytes in UTF-8, so 5,000 of them make exactly 10,000 bytes.
  // This value is used as a phone that must be accepted.
  const std::string two_byte_limit = [] {
    std::string text;
    for (int i = 0; i < 5'000; ++i) text += "\xC3\xA9";
    return text;
  }();
  struct Case {
    Json payload;
    std::string answer;  // "" for success
  };
  // Rows that break two fields show which check comes first: a blank id with a blank name answers
  // for the id, and an oversized email with an oversized phone answers for the email. An oversized
  // name is called invalid rather than too large. For the id, 200 characters pass and 201 do not.
  const Case cases[] = {
      {client("clientCreate", "   ", " "), validation("id is invalid")},
      {client("clientCreate", "c-1", " \t"), validation("name is invalid")},
      {client("clientCreate", "c-1", big), validation("name is invalid")},
      {client("clientCreate", "c-1", "N", big, big), validation("email is too large")},
      {client("clientCreate", "c-1", "N", "", big, big), validation("phone is too large")},
      {client("clientCreate", "c-1", "N", "", "", big), validation("company is too large")},
      {client("clientCreate", "c-1", "N", "", "", "", big), validation("address is too large")},
      {client("clientCreate", std::string(201, 'i'), "N"), validation("id is invalid")},
      {client("clientCreate", std::string(200, 'i'), "N", limit, two_byte_limit, limit, limit), ""},
      {client("clientCreate", "c-2", "N", "", "", "", ""), ""},
  };
  for (const Case& c : cases) {
    // A new door for each case keeps a row stored by one case from affecting another.
    Directory door;
    // The client ids are added to the snapshot so that a client row left behind by a refused
    // command would show up in the comparison.
    const std::string before = door.snapshot() + door.column("SELECT id FROM clients");
    const auto reply = door.create(c.payload);
    if (c.answer.empty()) {
      EXPECT_TRUE(reply.ok) << reply.value.dump();
      // SQLite's length() counts characters for text and bytes for a blob. For the two-byte phone,
      // a plain length would give 5,000 while size() gives 10,000, so the cast is needed. The
      // email is plain ASCII, where both counts agree.
      EXPECT_EQ(door.column("SELECT length(email) || ',' || length(CAST(phone AS BLOB)) FROM clients"),
                std::to_string(c.payload["email"].get<std::string>().size()) + "," +
                    std::to_string(c.payload["phone"].get<std::string>().size()));
    } else {
      // The payload is cut to 80 bytes because some of these cases carry more than 20,000.
      EXPECT_EQ(rejection(reply), c.answer) << c.payload.dump().substr(0, 80);
      EXPECT_EQ(door.snapshot() + door.column("SELECT id FROM clients"), before);
    }
  }
}

TEST(ClientDirectory, ARepeatedIdIsAPersistenceErrorAndNamesNeedNotBeUnique) {
  Directory door;
  ASSERT_TRUE(door.create("c-2", "Same").ok);
  ASSERT_TRUE(door.create("c-1", "Same").ok);
  const std::int64_t revision = door.workspace_revision();
  // A duplicate id answers with the general persistence failure, not with a validation text. The
  // stored name stays "Same" and the revision does not move.
  EXPECT_EQ(rejection(door.create("c-1", "Other")), kPersistenceFailure);
  EXPECT_EQ(door.workspace_revision(), revision);
  EXPECT_EQ(door.column("SELECT id || '=' || name FROM clients ORDER BY id"), "c-1=Same|c-2=Same");
  EXPECT_EQ(rejection(door.update("c-9", "Nobody")), not_found("client"));
  EXPECT_EQ(rejection(door.remove("c-9")), not_found("client"));
  // A blank id is refused by the id check, so it does not answer as a client that was not found.
  EXPECT_EQ(rejection(door.remove(" ")), validation("id is invalid"));
  EXPECT_EQ(door.workspace_revision(), revision);
}

TEST(ClientDirectory, UpdateAndDeleteReachTheLinkedMattersInByteOrder) {
  Directory door;
  // The matter ids are chosen so that byte order differs from both numeric order and creation
  // order: "m-10" sorts before "m-9" because '1' is less than '9'. The unlike starting revisions,
  // 4 and 0, show that each matter advances from its own number.
  door.add_matter_at("m-9", 4);
  door.add_matter_at("m-10", 0);
  door.add_matter_at("m-other", 2);
  ASSERT_TRUE(door.create("c-1", "Asha").ok);
  ASSERT_TRUE(door.link("m-9", "c-1").ok);
  ASSERT_TRUE(door.link("m-10", "c-1").ok);
  EXPECT_EQ(door.revision_of("m-9"), 5);
  EXPECT_EQ(door.revision_of("m-10"), 1);

  // Read after the links, which leave the workspace alone. The two updates and the delete then add
  // one each, giving +2 after the loop and +3 at the end.
  const std::int64_t workspace = door.workspace_revision();
  // The same name again still rewrites every snapshot and raises every revision.
  for (const std::string name : {"Asha Rao", "Asha Rao"}) {
    const std::int64_t m9 = door.revision_of("m-9");
    const std::int64_t m10 = door.revision_of("m-10");
    const auto updated = door.update("c-1", name);
    ASSERT_TRUE(updated.ok) << updated.value.dump();
    EXPECT_EQ(updated.value["event"]["eventType"], "client.updated");
    EXPECT_EQ(updated.value["data"].dump(),
              R"({"affectedMatters":[{"id":"m-10","revision":)" + std::to_string(m10 + 1) +
                  R"(},{"id":"m-9","revision":)" + std::to_string(m9 + 1) +
                  R"(}],"clientId":"c-1","clientName":"Asha Rao","id":"c-1"})");
    const std::string command_id = updated.value["commandId"].get<std::string>();
    // The trailing '-' is the null command_id of a secondary event; the command is named only in
    // the payload.
    const std::string secondary = R"( {"causedByCommandId":")" + command_id + R"(","clientId":"c-1"} -)";
    // Matter events are written before the client's own event. They carry the matter's revision,
    // while the client's event carries the workspace's.
    EXPECT_EQ(door.events_of(updated),
              "matter.clientSnapshotUpdated m-10 client c-1 " + std::to_string(m10 + 1) + secondary + "|" +
                  "matter.clientSnapshotUpdated m-9 client c-1 " + std::to_string(m9 + 1) + secondary + "|" +
                  "client.updated - client c-1 " + std::to_string(updated.value["revision"].get<std::int64_t>()) +
                  " {\"data\":" + updated.value["data"].dump() + "} " + command_id);
  }
  EXPECT_EQ(door.workspace_revision(), workspace + 2);
  EXPECT_EQ(door.column("SELECT id || ':' || ifnull(client_id, '-') || ':' || ifnull(client_name, '') FROM matters ORDER BY id"),
            "m-10:c-1:Asha Rao|m-9:c-1:Asha Rao|m-other:-:");
  EXPECT_EQ(door.revision_of("m-other"), 2);
  // Both linked matters must have a recent updated_at, so a client change also counts as a change
  // of the matter row.
  EXPECT_EQ(door.integer("SELECT COUNT(*) FROM matters WHERE client_id = 'c-1' AND updated_at BETWEEN "
                         "datetime('now', '-120 seconds') AND datetime('now', '+120 seconds')"),
            2);

  const auto deleted = door.remove("c-1");
  ASSERT_TRUE(deleted.ok) << deleted.value.dump();
  EXPECT_EQ(deleted.value["event"]["eventType"], "client.deleted");
  // The revisions follow from the steps so far: m-10 goes 0, 1 by the link, 3 after two updates, 4
  // by the delete; m-9 goes 4, 5, 7, 8. The client id is null and the name empty, while "id" still
  // tells which client was deleted.
  EXPECT_EQ(deleted.value["data"].dump(),
            R"({"affectedMatters":[{"id":"m-10","revision":4},{"id":"m-9","revision":8}],"clientId":null,)"
            R"("clientName":"","id":"c-1"})");
  EXPECT_EQ(door.column("SELECT event_type || ' ' || matter_id || ' ' || revision FROM audit_events "
                        "WHERE event_type = 'matter.clientUnlinked' ORDER BY id"),
            "matter.clientUnlinked m-10 4|matter.clientUnlinked m-9 8");
  // Deleting the client leaves the matter rows in place and clears both the reference and the
  // copied name.
  EXPECT_EQ(door.column("SELECT id || ':' || ifnull(client_id, 'null') || ':' || ifnull(client_name, '') FROM matters ORDER BY id"),
            "m-10:null:|m-9:null:|m-other:null:");
  EXPECT_EQ(door.column("SELECT COUNT(*) FROM clients"), "0");
  EXPECT_EQ(door.workspace_revision(), workspace + 3);
}

TEST(ClientDirectory, AClientWithoutMattersLeavesNoFurtherEvents) {
  Directory door;
  ASSERT_TRUE(door.create("c-1", "Asha").ok);
  const auto updated = door.update("c-1", "Asha");
  ASSERT_TRUE(updated.ok);
  // The member is present as an empty array, so a reader of the reply need not handle its absence.
  EXPECT_EQ(updated.value["data"]["affectedMatters"], Json::array());
  EXPECT_EQ(door.integer("SELECT COUNT(*) FROM audit_events WHERE event_type LIKE 'matter.%'"), 0);
}

// A client change reaches its matters through the index of their client, and raises their revisions in
// statements whose number does not grow with the matters.
TEST(ClientDirectory, AClientChangeReachesItsMattersByIndexInStatementsOfFixedNumber) {
  Directory door;
  db::Connection* connection = nullptr;
  // The connection's address is kept beyond the callback so that statements can be watched while
  // whole commands run. It is used only while the door is alive.
  door.on_connection([&](db::Connection& c) { connection = &c; });
  for (const std::string matter : {"m-1", "m-2", "m-3", "m-4", "m-other"}) door.add_matter_at(matter, 0);
  ASSERT_TRUE(door.create("c-one", "One").ok);
  ASSERT_TRUE(door.create("c-three", "Three").ok);
  ASSERT_TRUE(door.link("m-1", "c-one").ok);
  for (const std::string matter : {"m-2", "m-3", "m-4"}) ASSERT_TRUE(door.link(matter, "c-three").ok);

  // The counter is created before the change runs and read right after it, so it covers that one
  // command's statements on the revision table.
  const auto revision_statements = [&](const auto& change) {
    testing_support::StatementStarts starts(*connection, "domain_revisions");
    const auto reply = change();
    EXPECT_TRUE(reply.ok) << reply.value.dump();
    return starts.count();
  };
  // A client with three matters is compared with a client with one. Equal counts rule out one
  // statement per matter without fixing the number itself.
  EXPECT_EQ(revision_statements([&] { return door.update("c-three", "Three"); }),
            revision_statements([&] { return door.update("c-one", "One"); }));
  EXPECT_EQ(revision_statements([&] { return door.remove("c-three"); }),
            revision_statements([&] { return door.remove("c-one"); }));
  // Every linked matter stands at 3: one for the link, one for the update and one for the delete.
  // The unlinked matter stays at 0.
  EXPECT_EQ(door.column("SELECT scope_id || ':' || revision FROM domain_revisions WHERE scope_type = 'matter' "
                        "ORDER BY scope_id"),
            "m-1:3|m-2:3|m-3:3|m-4:3|m-other:0");
  const auto steps = testing_support::statement_steps(*connection, "client_id=?1");
  // At least three statements must match the text, otherwise the two zero checks below would pass
  // without having looked at anything.
  EXPECT_GE(steps.statements, 3);
  EXPECT_EQ(steps.scan_steps, 0);
  // With no sort step, the order of the matters has to come from the index itself.
  EXPECT_EQ(steps.sorts, 0);
}

TEST(ClientDirectory, LinkingCopiesTheNameAndOnlyTheMatterAdvances) {
  Directory door;
  door.add_matter_at("m-1", 0);
  ASSERT_TRUE(door.create("c-1", "Asha").ok);
  const std::int64_t workspace = door.workspace_revision();

  const auto linked = door.link("m-1", "c-1");
  ASSERT_TRUE(linked.ok) << linked.value.dump();
  // The reply gives the matter's revision, which went from 0 to 1, not the workspace's.
  EXPECT_EQ(linked.value["revision"], 1);
  EXPECT_EQ(linked.value["event"]["eventType"], "matter.clientLinked");
  EXPECT_EQ(linked.value["data"].dump(), R"({"clientId":"c-1","matterId":"m-1"})");
  EXPECT_EQ(door.column("SELECT matter_id || ' ' || event_type || ' ' || revision FROM audit_events "
                        "WHERE event_type = 'matter.clientLinked'"),
            "m-1 matter.clientLinked 1");
  EXPECT_EQ(door.workspace_revision(), workspace);
  // The same client again still advances the matter.
  ASSERT_TRUE(door.link("m-1", "c-1").ok);
  EXPECT_EQ(door.revision_of("m-1"), 2);
  ASSERT_TRUE(door.update("c-1", "Asha Rao").ok);
  EXPECT_EQ(door.column("SELECT client_name FROM matters"), "Asha Rao");

  // An empty string is not a way to unlink: it is looked up like an id and not found. Both refused
  // links leave the earlier link and name in place.
  EXPECT_EQ(rejection(door.link("m-1", "")), not_found("client"));
  EXPECT_EQ(rejection(door.link("m-1", "c-404")), not_found("client"));
  EXPECT_EQ(door.column("SELECT client_id || ':' || client_name FROM matters"), "c-1:Asha Rao");

  const auto unlinked = door.link("m-1", nullptr);
  ASSERT_TRUE(unlinked.ok);
  EXPECT_EQ(unlinked.value["data"].dump(), R"({"clientId":null,"matterId":"m-1"})");
  // The name is read without ifnull on purpose: were it null rather than an empty string, the
  // whole expression would be null.
  EXPECT_EQ(door.column("SELECT ifnull(client_id, 'null') || ':' || client_name FROM matters"), "null:");
  // Array form: the tag, the matter and null unlink as well.
  const auto array = door.command(door.envelope("matter", "m-1", "matter", "m-1", door.revision_of("m-1"),
                                                json(R"(["clientLinkMatter","m-1",null])")));
  // The matter is already unlinked at this point; unlinking again succeeds and still advances it.
  EXPECT_TRUE(array.ok) << array.value.dump();
  // A member left out unlinks too.
  EXPECT_TRUE(door.matter_command("m-1", "matter", "m-1", R"({"type":"clientLinkMatter","matterId":"m-1"})").ok);
  // Six commands reached this matter: two links, the client's rename and three unlinks.
  EXPECT_EQ(door.revision_of("m-1"), 6);
}

TEST(ClientDirectory, MissingRowsAnswerTheirEntity) {
  Directory door;
  ASSERT_TRUE(door.create("c-1", "Asha").ok);
  // These half-finished states are inserted directly, because a matter made through the door comes
  // with its revision row.
  door.on_connection([](db::Connection& c) {
    // A scope without its matter row, and a matter row without its revision row.
    ASSERT_TRUE(testing::run_sql(c, "INSERT INTO domain_revisions (scope_type, scope_id, revision) VALUES ('matter', 'ghost', 0)"));
    ASSERT_TRUE(testing::run_sql(c, "INSERT INTO matters (id, name, client_id, client_name) VALUES ('m-bare', 'M', 'c-1', 'Asha')"));
  });
  // The scope is looked up before the matter. "ghost" has a revision row and fails on the missing
  // matter, while "no-scope" fails one step earlier.
  EXPECT_EQ(rejection(door.link("ghost", "c-1")), not_found("matter"));
  EXPECT_EQ(rejection(door.link("no-scope", "c-1")), not_found("scope"));
  const std::string before = door.snapshot() + door.column("SELECT client_name FROM matters");
  // One linked matter without a revision row makes the whole client command fail, and the copied
  // name stays as it was.
  EXPECT_EQ(rejection(door.update("c-1", "Other")), not_found("matterRevision"));
  EXPECT_EQ(rejection(door.remove("c-1")), not_found("matterRevision"));
  EXPECT_EQ(door.snapshot() + door.column("SELECT client_name FROM matters"), before);
  // The envelope must name the client as its entity, in the workspace's scope.
  EXPECT_EQ(rejection(door.command(door.envelope("workspace", door.workspace_id, "client", "c-2",
                                                 door.workspace_revision(), client("clientUpdate", "c-1", "X")))),
            validation("command envelope does not match its payload"));
}

TEST(ClientDirectory, AStoredIdTooLongForTheSecondaryEventsChangesNothing) {
  Directory door;
  // Far above the 200 characters a create accepts, so the row has to be inserted directly.
  const std::string id(1'000, 'k');
  door.on_connection([&](db::Connection& c) {
    ASSERT_TRUE(testing::run_sql(c, "INSERT INTO clients (id, name) VALUES (?1, 'Old')", id));
  });
  const std::string before = door.snapshot() + door.column("SELECT name FROM clients");
  // No matter is linked to this client, yet the command is refused: the size check does not wait
  // for an event to be needed.
  EXPECT_EQ(rejection(door.update(id, "New")), validation("secondary event payload is too large"));
  EXPECT_EQ(rejection(door.remove(id)), validation("secondary event payload is too large"));
  EXPECT_EQ(door.snapshot() + door.column("SELECT name FROM clients"), before);
  // A new client cannot get such an id.
  EXPECT_EQ(rejection(door.create(std::string(1'000, 'n'), "New")), validation("id is invalid"));
}

TEST(ClientList, OrdersByNameThenIdInByteOrderAndReadsNullsAsEmpty) {
  Directory door;
  EXPECT_EQ(door.query_value(R"({"type":"clientList"})").dump(),
            R"({"items":[],"revision":)" + std::to_string(door.workspace_revision()) + "}");
  ASSERT_TRUE(door.create("c-3", "asha").ok);
  ASSERT_TRUE(door.create("c-2", "Zed").ok);
  ASSERT_TRUE(door.create("c-1", "Zed").ok);
  door.on_connection([](db::Connection& c) {
    // Only id and name are given, which leaves the contact columns null. The creation time is
    // filled in by the table, as the list below would fail on a null one.
    ASSERT_TRUE(testing::run_sql(c, "INSERT INTO clients (id, name) VALUES ('c-0', 'Bare')"));
  });
  const Json list = door.query_value(R"(["clientList"])");
  EXPECT_EQ(list["revision"], door.workspace_revision());
  std::string order;
  for (const Json& item : list["items"]) order += item["id"].get<std::string>() + " ";
  // Uppercase letters sort before lowercase ones in byte order, so the names run Bare, Zed, Zed,
  // asha. The two equal names fall back to the id, which puts c-1 before c-2 although it was
  // created later.
  EXPECT_EQ(order, "c-0 c-1 c-2 c-3 ");
  EXPECT_EQ(list["items"][0]["email"], "");
  EXPECT_EQ(list["items"][0]["address"], "");

  door.on_connection([](db::Connection& c) {
    // Unlike the contact columns, a null creation time is not read as empty: one such row makes
    // the whole list fail.
    ASSERT_TRUE(testing::run_sql(c, "UPDATE clients SET created_at = NULL WHERE id = 'c-0'"));
  });
  EXPECT_EQ(rejection(door.query(json(R"({"type":"clientList"})"))), kPersistenceFailure);
}

}  // namespace
}  // namespace tessaron::repositories
