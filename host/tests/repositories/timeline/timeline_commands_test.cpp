/*
 * Tests the commands and list queries for chronology entries, citations and deadlines, sent
 * through a door that builds the envelope from a payload. Small builders give a valid payload for
 * each kind of record, and a test overrides single members to reach one rule. The tests follow a
 * command through decoding, validation, matter ownership and the database, each stage having its
 * own form of refusal, and check that a refused command leaves revision and rows alone. The list
 * tests cover ordering, NULL columns and rows of the wrong type.
 */
#include <gtest/gtest.h>

#include <string>

#include "repositories/timeline/timeline.h"
#include "support/record_door.h"

namespace tessaron::repositories {
namespace {

using testing::json;
using testing::multi_byte;
using testing::RecordDoor;
using testing::with;

// Serves both adding and updating, as the two take the same members. documentId is null by
// default, so an update built here also clears an existing document link.
Json chronology(const char* type, const char* id, const char* matter = "m-1") {
  Json p = json(R"({"documentId":null,"date":"2026-01-02","event":"Hearing","sourceReference":"p. 4"})");
  p["type"] = type;
  p["id"] = id;
  p["matterId"] = matter;
  return p;
}
// The type is fixed because a citation is only added or removed. The optional texts are present
// but empty, and the three links are null.
Json citation(const char* id, const char* matter = "m-1") {
  Json p = json(R"({"type":"citationAdd","legalPropositionId":null,"documentId":null,"sourceSnapshotId":null,
      "section":"302","act":"IPC","status":"unverified","equivalent":"","changeNote":"","sourceReference":""})");
  p["id"] = id;
  p["matterId"] = matter;
  return p;
}
// Like the chronology builder, it serves both add and update; the defaults are a filing that has
// not been notified.
Json deadline(const char* type, const char* id, const char* matter = "m-1") {
  Json p = json(R"({"label":"Filing","date":"2026-03-01","deadlineType":"filing","notified":false})");
  p["type"] = type;
  p["id"] = id;
  p["matterId"] = matter;
  return p;
}
// The three remove commands have the same shape. Payload decoding refuses unknown members, so
// nothing beyond type, id and matter may be put in here.
Json removal(const char* type, const char* id, const char* matter = "m-1") {
  Json p = Json::object();
  p["type"] = type;
  p["id"] = id;
  p["matterId"] = matter;
  return p;
}

TEST(TimelineCommands, EachCommandAnswersItsEventAndDataAndAdvancesTheMatterByOne) {
  RecordDoor door;
  // The steps run in order against one door and build on each other. e-2 is removed before the
  // first clear, which therefore counts just e-1; the second clear finds nothing, reports 0, and
  // still advances the matter.
  const std::pair<Json, const char*> steps[] = {
      {chronology("chronologyAdd", "e-1"), R"({"id":"e-1"})"},
      {chronology("chronologyAdd", "e-2"), R"({"id":"e-2"})"},
      {with(chronology("chronologyUpdate", "e-1"), "event", "Moved"), R"({"id":"e-1"})"},
      {chronology("chronologyUpdate", "e-1"), R"({"id":"e-1"})"},  // the values already stored still count
      {removal("chronologyRemove", "e-2"), R"({"id":"e-2"})"},
      {citation("c-1"), R"({"id":"c-1"})"},
      {removal("citationRemove", "c-1"), R"({"id":"c-1"})"},
      {deadline("deadlineAdd", "d-1"), R"({"id":"d-1"})"},
      {with(deadline("deadlineUpdate", "d-1"), "notified", true), R"({"id":"d-1"})"},
      {removal("deadlineRemove", "d-1"), R"({"id":"d-1"})"},
      {json(R"({"type":"chronologyClear","matterId":"m-1"})"), R"({"matterId":"m-1","removed":1})"},
      {json(R"({"type":"chronologyClear","matterId":"m-1"})"), R"({"matterId":"m-1","removed":0})"},
  };
  // Matched to the steps by position, so an entry added to one list needs its partner in the
  // other.
  const char* events[] = {"chronology.added",   "chronology.added", "chronology.updated", "chronology.updated",
                          "chronology.removed", "citation.added",   "citation.removed",   "deadline.added",
                          "deadline.updated",   "deadline.removed", "chronology.cleared", "chronology.cleared"};
  std::int64_t revision = 0;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const auto reply = door.command(steps[i].first);
    ASSERT_TRUE(reply.ok) << steps[i].first.dump() << " " << reply.value.dump();
    // The increment happens inside this comparison. The checks after it rely on the new value, so
    // they have to stay below it.
    EXPECT_EQ(reply.value["revision"], ++revision) << i;
    EXPECT_EQ(reply.value["event"]["eventType"], events[i]);
    EXPECT_EQ(reply.value["data"].dump(), steps[i].second);
    // The number of audit rows equals the revision because each of these commands writes exactly
    // one event and advances the matter by one.
    EXPECT_EQ(door.audit_rows(), revision);
    EXPECT_EQ(door.last_event_type(), events[i]);
    EXPECT_EQ(door.revision_of("m-1"), revision);
  }
  // The second matter shows that the work on m-1 stayed within it.
  EXPECT_EQ(door.revision_of("m-2"), 0);
}

TEST(TimelineCommands, StoresEveryTextAsReceivedAndListsIt) {
  RecordDoor door;
  // The document belongs to m-2 while the records below are added to m-1. The link is accepted, so
  // a document has to exist but need not be of the same matter.
  door.sql(
      "INSERT INTO documents (id, matter_id, path, name, extension, size_bytes, fingerprint) "
      "VALUES ('doc-1', 'm-2', 'a.pdf', 'Other matter', 'pdf', 1, 'f')");
  ASSERT_TRUE(door.command(with(with(chronology("chronologyAdd", "e-1"), "documentId", "doc-1"), "date", " 2026 ")).ok);
  // An empty source reference is allowed, unlike an empty date or event.
  ASSERT_TRUE(door.command(with(chronology("chronologyAdd", "e-2"), "sourceReference", "")).ok);
  ASSERT_TRUE(door.command(with(deadline("deadlineAdd", "d-1"), "notified", true)).ok);
  ASSERT_TRUE(door.command(with(with(citation("c-1"), "status", "rejected"), "documentId", "doc-1")).ok);
  const Json entries = door.items("chronologyList");
  ASSERT_EQ(entries.size(), 2u) << entries.dump();
  EXPECT_EQ(entries[0]["id"], "e-1");  // " 2026 " sorts before "2026-01-02"
  EXPECT_EQ(entries[0]["date"], " 2026 ");
  EXPECT_EQ(entries[0]["documentId"], "doc-1");
  EXPECT_EQ(entries[1]["documentId"], nullptr);
  EXPECT_EQ(entries[1]["sourceReference"], "");
  // The list shows NULL as an empty string too, so only the column type can prove that the empty
  // text itself was stored.
  EXPECT_EQ(door.integer("SELECT typeof(source_reference) = 'text' FROM chronology WHERE id = 'e-2'"), 1);
  EXPECT_EQ(door.items("deadlineList")[0]["notified"], true);
  const Json cited = door.items("citationList")[0];
  EXPECT_EQ(cited["status"], "rejected");
  EXPECT_EQ(cited["legalPropositionId"], nullptr);
  EXPECT_EQ(cited["sourceSnapshotId"], nullptr);

  // An update rewrites all four columns: without documentId the link is cleared; createdAt stays.
  door.sql("UPDATE chronology SET created_at = '2020-01-01 00:00:00' WHERE id = 'e-1'");
  // The default payload has a null documentId and the plain date, so this replaces both " 2026 "
  // and the link to doc-1.
  ASSERT_TRUE(door.command(chronology("chronologyUpdate", "e-1")).ok);
  ASSERT_TRUE(door.command(with(deadline("deadlineUpdate", "d-1"), "notified", false)).ok);
  // The entry is still first after its date changed: both entries now have the same date, and e-1
  // precedes e-2 by id.
  const Json updated = door.items("chronologyList")[0];
  EXPECT_EQ(updated["documentId"], nullptr);
  EXPECT_EQ(updated["createdAt"], "2020-01-01 00:00:00");
  EXPECT_EQ(door.integer("SELECT notified FROM deadlines WHERE id = 'd-1'"), 0);
}

TEST(TimelineCommands, RecordsNotOfTheMatterAreNotFoundAndChangeNothing) {
  RecordDoor door;
  ASSERT_TRUE(door.command(chronology("chronologyAdd", "e-2", "m-2")).ok);
  ASSERT_TRUE(door.command(citation("c-2", "m-2")).ok);
  ASSERT_TRUE(door.command(deadline("deadlineAdd", "d-2", "m-2")).ok);
  // Ids ending in 9 do not exist, and those ending in 2 belong to m-2. Both give the same answer,
  // so a caller cannot learn that another matter holds the record.
  const std::pair<Json, const char*> cases[] = {
      {chronology("chronologyUpdate", "e-9"), "chronology"}, {chronology("chronologyUpdate", "e-2"), "chronology"},
      {removal("chronologyRemove", "e-2"), "chronology"},    {removal("chronologyRemove", "e-9"), "chronology"},
      {removal("citationRemove", "c-2"), "citation"},        {deadline("deadlineUpdate", "d-2"), "deadline"},
      {removal("deadlineRemove", "d-2"), "deadline"},        {removal("deadlineRemove", "d-9"), "deadline"},
  };
  const std::string before = door.snapshot();
  for (const auto& [payload, entity] : cases) {
    const auto reply = door.command(payload);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value.dump(), std::string(R"({"code":"NOT_FOUND","entity":")") + entity + "\"}") << payload.dump();
  }
  EXPECT_EQ(door.snapshot(), before);
  EXPECT_EQ(door.revision_of("m-1"), 0);
  // The one citation and the one deadline of m-2 are still there after the attempts to remove them
  // through m-1.
  EXPECT_EQ(door.integer("SELECT COUNT(*) FROM citations") + door.integer("SELECT COUNT(*) FROM deadlines"), 2);

  // The second removal of one entry is not found.
  ASSERT_TRUE(door.command(chronology("chronologyAdd", "e-1")).ok);
  EXPECT_TRUE(door.command(removal("chronologyRemove", "e-1")).ok);
  EXPECT_EQ(door.command(removal("chronologyRemove", "e-1")).value.dump(),
            R"({"code":"NOT_FOUND","entity":"chronology"})");
}

TEST(TimelineCommands, ChecksAnswerTheFirstFailureInTheirOrder) {
  RecordDoor door;
  const std::string at_limit = multi_byte(5000);  // 10,000 bytes
  // One byte more than the limit. Since the rest is two-byte text, a check that counted characters
  // would let it through.
  const std::string over = multi_byte(5000, "x");
  // Most rows with several faults show the order of the checks, such as id before date and event.
  // Required texts are called invalid both when blank and when too long, while optional ones such
  // as sourceReference can only be too large. Blank includes the ideographic space. Status and
  // deadline type are matched exactly, so "Active" and " active" both fail, and the deadline
  // message says type although the member is deadlineType.
  const std::pair<Json, const char*> cases[] = {
      {with(with(chronology("chronologyAdd", " "), "date", ""), "event", ""), "id is invalid"},
      {with(chronology("chronologyAdd", "e-1"), "date", " \xE3\x80\x80"), "date is invalid"},  // U+3000
      {with(with(chronology("chronologyUpdate", "e-1"), "event", ""), "sourceReference", over), "event is invalid"},
      {with(chronology("chronologyAdd", "e-1"), "sourceReference", over), "sourceReference is too large"},
      {with(chronology("chronologyAdd", "e-1"), "event", over), "event is invalid"},
      {chronology("chronologyAdd", over.c_str()), "id is invalid"},
      {with(with(citation("c-1"), "section", " "), "status", "Active"), "section is invalid"},
      {with(with(citation("c-1"), "act", ""), "section", "1"), "act is invalid"},
      {with(with(citation("c-1"), "status", "Active"), "equivalent", over), "status is invalid"},
      {with(citation("c-1"), "status", " active"), "status is invalid"},
      {with(citation("c-1"), "status", "mapping_suggested"), "status is invalid"},
      {with(citation("c-1"), "status", ""), "status is invalid"},
      {with(with(citation("c-1"), "equivalent", over), "changeNote", over), "equivalent is too large"},
      {with(with(citation("c-1"), "changeNote", over), "sourceReference", over), "changeNote is too large"},
      {with(citation("c-1"), "sourceReference", over), "sourceReference is too large"},
      {with(with(deadline("deadlineAdd", "d-1"), "label", ""), "deadlineType", "x"), "label is invalid"},
      {with(deadline("deadlineAdd", "d-1"), "date", ""), "date is invalid"},
      {with(deadline("deadlineAdd", "d-1"), "deadlineType", "OTHER"), "type is invalid"},
      {with(deadline("deadlineUpdate", "d-1"), "deadlineType", "appeal"), "type is invalid"},
  };
  for (const auto& [payload, message] : cases) {
    const auto reply = door.command(payload);
    // Some payloads hold more than 10,000 bytes of text, so only the start is printed on a
    // failure.
    EXPECT_FALSE(reply.ok) << payload.dump().substr(0, 200);
    EXPECT_EQ(reply.value.dump(), std::string(R"({"code":"VALIDATION_ERROR","message":")") + message + "\"}")
        << payload.dump().substr(0, 200);
  }
  EXPECT_EQ(door.audit_rows(), 0);
  EXPECT_EQ(door.revision_of("m-1"), 0);
  // A blank matter id is refused as a scope before the executor; the executor checks it as well.
  door.on_connection([](db::Connection& c) {
    // Without this direct call the executor's own check could not be reached, as the door refuses
    // the blank scope earlier.
    EXPECT_EQ(execute_timeline_command(c, ChronologyClear{" "}).error().text, "matterId is invalid");
    // A command of another family is answered with the general persistence error and not with a
    // validation message.
    EXPECT_EQ(execute_timeline_command(c, MatterDelete{"m-1"}).error(), repository_persistence_error());
  });

  // Exactly at the limits, in two-byte characters.
  const Json accepted[] = {
      with(with(chronology("chronologyAdd", at_limit.c_str()), "event", at_limit), "sourceReference", at_limit),
      with(with(with(citation("c-1"), "equivalent", at_limit), "changeNote", at_limit), "sourceReference", at_limit),
      with(deadline("deadlineAdd", "d-1"), "label", at_limit),
      with(deadline("deadlineAdd", "d-2"), "deadlineType", "limitation"),
  };
  for (const Json& payload : accepted) EXPECT_TRUE(door.command(payload).ok) << payload.dump().substr(0, 200);
  // Four accepted commands, and none of the refused ones before them, make up this revision.
  EXPECT_EQ(door.revision_of("m-1"), 4);
}

TEST(TimelineCommands, AFailedStatementIsThePersistenceErrorAndLeavesNoTrace) {
  RecordDoor door;
  // These records in m-2 exist so that adding the same ids to m-1 collides: an id has to be unique
  // across matters.
  ASSERT_TRUE(door.command(chronology("chronologyAdd", "e-2", "m-2")).ok);
  ASSERT_TRUE(door.command(citation("c-2", "m-2")).ok);
  ASSERT_TRUE(door.command(deadline("deadlineAdd", "d-2", "m-2")).ok);
  // All of these pass validation and fail in the database, either on a repeated id or on a link to
  // a missing row. An empty link is not treated as null: it is looked up like any other id and
  // finds nothing.
  const Json cases[] = {
      chronology("chronologyAdd", "e-2"),                          // the id of another matter's entry
      with(chronology("chronologyAdd", "e-1"), "documentId", ""),  // names no document
      with(chronology("chronologyAdd", "e-1"), "documentId", "doc-9"),
      citation("c-2"),
      with(citation("c-1"), "legalPropositionId", "lp-9"),
      with(citation("c-1"), "sourceSnapshotId", ""),
      deadline("deadlineAdd", "d-2"),
  };
  // e-3 is the target for the failing update at the end. With d-3 it brings m-1 to revision 2,
  // which is the value expected after all the failures.
  ASSERT_TRUE(door.command(chronology("chronologyAdd", "e-3")).ok);
  ASSERT_TRUE(door.command(deadline("deadlineAdd", "d-3")).ok);
  const std::string before = door.snapshot();
  // Counted separately from the snapshot so that a leftover citation or deadline is noticed.
  const std::int64_t rows =
      door.integer("SELECT COUNT(*) FROM citations") + door.integer("SELECT COUNT(*) FROM deadlines");
  for (const Json& payload : cases) {
    const auto reply = door.command(payload);
    EXPECT_EQ(reply.value.dump(), R"({"code":"PERSISTENCE_ERROR","message":"The local repository operation failed"})")
        << payload.dump();
  }
  // An update naming no document fails the same way.
  EXPECT_FALSE(door.command(with(chronology("chronologyUpdate", "e-3"), "documentId", "")).ok);
  EXPECT_EQ(door.snapshot(), before);
  EXPECT_EQ(door.integer("SELECT COUNT(*) FROM citations") + door.integer("SELECT COUNT(*) FROM deadlines"), rows);
  EXPECT_EQ(door.revision_of("m-1"), 2);
}

TEST(TimelineLists, OrderByTheirDatesOrTimeThenIdAndReadOnlyWhatTheyExpect) {
  RecordDoor door;
  // Added out of id order and with equal dates, so only sorting by id can produce the expected
  // list.
  for (const char* id : {"e-b", "e-a", "e-c"}) ASSERT_TRUE(door.command(chronology("chronologyAdd", id)).ok);
  // The smallest id gets the latest date and has to come last, which shows that the date weighs
  // more than the id.
  ASSERT_TRUE(door.command(with(chronology("chronologyAdd", "e-0"), "date", "2026-05-01")).ok);
  for (const char* id : {"c-b", "c-a", "c-0"}) ASSERT_TRUE(door.command(citation(id)).ok);
  // Citations have no date of their own in the payload, so their order rests on the creation time.
  // It is set by hand: c-a and c-b tie, and c-0 is one second later.
  door.sql("UPDATE citations SET created_at = '2026-01-01 10:00:00'");
  door.sql("UPDATE citations SET created_at = '2026-01-01 10:00:01' WHERE id = 'c-0'");
  for (const char* id : {"d-b", "d-a"}) ASSERT_TRUE(door.command(deadline("deadlineAdd", id)).ok);
  ASSERT_TRUE(door.command(with(deadline("deadlineAdd", "d-0"), "date", "2026-12-31")).ok);
  // The commands store text in these columns, so NULL has to be written directly to see how the
  // lists present it.
  door.sql("UPDATE chronology SET source_reference = NULL WHERE id = 'e-a'");
  door.sql("UPDATE citations SET equivalent = NULL, change_note = NULL, source_reference = NULL WHERE id = 'c-a'");

  // Joins the ids in list order, so that one comparison covers both the order and the number of
  // items.
  auto ids = [&](const char* list) {
    std::string all;
    for (const Json& item : door.items(list)) all += item["id"].get<std::string>() + " ";
    return all;
  };
  EXPECT_EQ(ids("chronologyList"), "e-a e-b e-c e-0 ");
  EXPECT_EQ(ids("citationList"), "c-a c-b c-0 ");
  EXPECT_EQ(ids("deadlineList"), "d-a d-b d-0 ");
  EXPECT_EQ(door.items("chronologyList")[0]["sourceReference"], "");
  const Json cited = door.items("citationList")[0];
  // Three empty JSON strings in a row, two quotes each, give the six quotes expected here.
  EXPECT_EQ(cited["equivalent"].dump() + cited["changeNote"].dump() + cited["sourceReference"].dump(), R"("""""")");
  EXPECT_EQ(door.items("citationList")[0].dump().substr(0, 6), R"({"act")");  // keys in byte order

  for (const char* list : {"chronologyList", "citationList", "deadlineList"}) {
    const auto unknown = door.query(list, "m-none");
    EXPECT_TRUE(unknown.ok);
    // An unknown matter is answered as an empty list at revision 0, not as an error.
    EXPECT_EQ(unknown.value.dump(), R"({"items":[],"revision":0})") << list;
  }
  const auto listed = door.query("deadlineList", "m-1");
  EXPECT_EQ(listed.value["revision"], door.revision_of("m-1"));

  // The fixture returns a refused query as text starting with "rejected", so it can be compared in
  // place of the items.
  const char* persistence =
      R"(rejected {"code":"PERSISTENCE_ERROR","message":"The local repository operation failed"})";
  door.sql("UPDATE chronology SET event_description = x'41' WHERE id = 'e-c'");  // a blob in a text column
  // One unreadable row fails the whole list; the intact entries are not returned on their own.
  EXPECT_EQ(door.items("chronologyList"), Json(persistence));
  door.sql("UPDATE citations SET section = x'41' WHERE id = 'c-0'");
  EXPECT_EQ(door.items("citationList"), Json(persistence));
  door.on_connection([](db::Connection& c) {
    // The table's check would refuse this value, so checks are switched off for the one update and
    // on again in the same batch. The setting belongs to the connection and would otherwise stay
    // off for later statements.
    ASSERT_TRUE(c.execute_batch("PRAGMA ignore_check_constraints = ON; UPDATE deadlines SET notified = 'yes' "
                                "WHERE id = 'd-0'; PRAGMA ignore_check_constraints = OFF")
                    .ok());
  });
  EXPECT_EQ(door.items("deadlineList"), Json(persistence));
}

TEST(TimelineCommands, UndecodablePayloadsAreArgumentErrorsAndWriteNothing) {
  RecordDoor door;
  const std::string prefix = "invalid args `envelope` for command `execute_repository_command`: ";
  // Payloads are stricter than the envelope around them: an unknown member is an error here.
  // Numbers and texts are not converted to booleans. In array form the type is not counted, so
  // chronologyAdd with five values after it is reported as length 5 where 6 are needed.
  const std::pair<Json, const char*> cases[] = {
      {json(R"({"type":"chronologyAdd","id":"e-1","date":"d","event":"e","sourceReference":""})"),
       "missing field `matterId`"},
      {with(chronology("chronologyAdd", "e-1"), "sourceReference", nullptr), "invalid type: null, expected a string"},
      {with(chronology("chronologyAdd", "e-1"), "createdAt", "x"),
       "unknown field `createdAt`, expected one of `id`, `matterId`, `documentId`, `date`, `event`, `sourceReference`"},
      {with(deadline("deadlineAdd", "d-1"), "notified", 1), "invalid type: integer `1`, expected a boolean"},
      {with(deadline("deadlineAdd", "d-1"), "notified", "false"), "invalid type: string \"false\", expected a boolean"},
      {with(removal("citationRemove", "c-1"), "section", "s"), "unknown field `section`, expected `id` or `matterId`"},
      {json(R"({"type":"chronologyClear","matterId":"m-1","id":"x"})"), "unknown field `id`, expected `matterId`"},
      {json(R"(["chronologyClear"])"),
       "invalid length 0, expected struct variant RepositoryCommand::ChronologyClear with 1 element"},
      {json(R"(["chronologyClear","m-1","x"])"), "invalid length 2, expected 1 element in sequence"},
      {json(R"(["chronologyAdd","e-1","m-1",null,"d","e"])"),
       "invalid length 5, expected struct variant RepositoryCommand::ChronologyAdd with 6 elements"},
  };
  for (const auto& [payload, message] : cases)
    EXPECT_EQ(door.refusal(payload), Json(prefix + message)) << payload.dump();
  // Decoding fails before anything is executed, so there is neither an audit row nor an entry.
  EXPECT_EQ(door.audit_rows(), 0);
  EXPECT_EQ(door.integer("SELECT COUNT(*) FROM chronology"), 0);

  // The array form decodes as the object form does: a null document is none.
  Json array = door.envelope(json(R"(["chronologyAdd","e-1","m-1",null,"2026-01-02","Hearing",""])"));
  // In an array payload the ids have a position but no name, so the scope and entity are set here
  // to match m-1 and e-1. A mismatch would be refused before the command ran.
  array["scope"]["scopeId"] = "m-1";
  array["entity"]["entityId"] = "e-1";
  EXPECT_TRUE(door.command_envelope(array).ok);
  EXPECT_EQ(door.items("chronologyList")[0]["documentId"], nullptr);
}

}  // namespace
}  // namespace tessaron::repositories
