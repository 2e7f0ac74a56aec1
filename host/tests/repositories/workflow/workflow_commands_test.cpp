/*
 * Drives the research note and task commands through a RecordDoor and checks the reply, the stored
 * rows, the matter's revision and the audit rows. The small builders below make valid payloads,
 * which the tests then bend with `with` to reach one fault at a time. Each test opens its own
 * door, so revisions and audit counts can be compared with plain numbers counted from the commands
 * it sent. A command can fail in four ways, told apart by the answer: a refusal string for a
 * payload that can't be decoded, then VALIDATION_ERROR, NOT_FOUND and PERSISTENCE_ERROR objects.
 * None of the four may advance a revision.
 */
#include <gtest/gtest.h>

#include <string>

#include "repositories/workflow/workflow.h"
#include "support/record_door.h"

namespace tessaron::repositories {
namespace {

using testing::json;
using testing::multi_byte;
using testing::RecordDoor;
using testing::with;

// Fills all six task members with accepted values, so a test that changes one member knows which
// check must answer. The status isn't checked here, which lets wrong ones through to the command.
Json task(const std::string& id, const char* status = "pending", bool active = false) {
  Json t = json(R"({"phase":"Filing","title":"Draft","description":""})");
  t["id"] = id;
  t["status"] = status;
  t["isActive"] = active;
  return t;
}
Json note(const char* id, const char* matter = "m-1") {
  Json p = json(R"({"type":"researchNoteAdd","content":"Read s. 302","citations":[{"act":"IPC"}],"source":"manual"})");
  p["id"] = id;
  p["matterId"] = matter;
  return p;
}
// Takes the tasks as Json, not as a list of tasks, so that a value which is no array can be sent
// too, as the decoding test does with an object.
Json replace(Json tasks, const char* matter = "m-1") {
  Json p = json(R"({"type":"workflowReplace"})");
  p["matterId"] = matter;
  p["tasks"] = std::move(tasks);
  return p;
}
Json add(Json t, const char* matter = "m-1") {
  Json p = json(R"({"type":"taskAdd"})");
  p["matterId"] = matter;
  p["task"] = std::move(t);
  return p;
}
Json set_status(const char* id, const char* status, const char* matter = "m-1") {
  Json p = json(R"({"type":"taskSetStatus"})");
  p["id"] = id;
  p["matterId"] = matter;
  p["status"] = status;
  return p;
}
// A discarded value leaves the taskId key out altogether, while nullptr sends an explicit null;
// the two are different payloads that must give the same answer.
Json set_active(Json task_id, const char* matter = "m-1") {
  Json p = json(R"({"type":"taskSetActive"})");
  p["matterId"] = matter;
  if (!task_id.is_discarded()) p["taskId"] = std::move(task_id);
  return p;
}
// Starts from an array, as a default Json is null and would reach the decoder as such if the list
// were empty.
Json tasks_of(std::initializer_list<Json> list) {
  Json tasks = Json::array();
  for (const Json& t : list) tasks.push_back(t);
  return tasks;
}
// The ids run from t-0 to t-(count-1) and are distinct, so only the number of tasks can be at
// fault.
Json many_tasks(std::size_t count) {
  Json list = Json::array();
  for (std::size_t i = 0; i < count; ++i) list.push_back(task("t-" + std::to_string(i)));
  return list;
}

// Writes the ids in list order, each followed by a blank, with a star on the active ones: a active
// and b not gives "a* b ". One string thus checks order, membership and markers together; the last
// blank is part of it.
std::string markers(RecordDoor& door, const char* matter = "m-1") {
  std::string all;
  for (const Json& item : door.items("taskList", matter)) {
    all += item["id"].get<std::string>() + (item["isActive"].get<bool>() ? "* " : " ");
  }
  return all;
}

// The whole reply as dumped, compared byte for byte, so it must stay compact and keep its members
// in this order.
const char* kPersistence = R"({"code":"PERSISTENCE_ERROR","message":"The local repository operation failed"})";

TEST(WorkflowCommands, EachCommandAnswersItsEventAndDataAndAdvancesTheMatterByOne) {
  RecordDoor door;
  // The steps build on each other and can't be reordered: the note must exist before its removal,
  // and c must be added before its status is set. Two tasks are sent as active on purpose, to give
  // the later taskSetActive something to clear.
  const std::pair<Json, const char*> steps[] = {
      {note("n-1"), R"({"id":"n-1"})"},
      {json(R"({"type":"researchNoteRemove","id":"n-1","matterId":"m-1"})"), R"({"id":"n-1"})"},
      {replace(tasks_of({task("a", "pending", true), task("b", "completed", true)})),
       R"({"matterId":"m-1","taskCount":2})"},
      {add(task("c")), R"({"id":"c"})"},
      {set_status("c", "in-progress"), R"({"id":"c","status":"in-progress"})"},
      {set_status("c", "in-progress"), R"({"id":"c","status":"in-progress"})"},  // unchanged still counts
      {set_active("b"), R"({"taskId":"b"})"},
      {set_active(nullptr), R"({"taskId":null})"},
      {set_active(Json(Json::value_t::discarded)), R"({"taskId":null})"},
      {replace(Json::array()), R"({"matterId":"m-1","taskCount":0})"},
  };
  // Parallel to the steps by index. The loop runs to the size of steps, so a step added there
  // needs its event here, or the read goes past the end.
  const char* events[] = {"researchNote.added", "researchNote.removed", "workflow.replaced", "task.added",
                          "task.statusSet",     "task.statusSet",       "task.activeSet",    "task.activeSet",
                          "task.activeSet",     "workflow.replaced"};
  std::int64_t revision = 0;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const auto reply = door.command(steps[i].first);
    ASSERT_TRUE(reply.ok) << steps[i].first.dump() << " " << reply.value.dump();
    // The increment happens inside this check, and the ones below rely on the new value. Only m-1
    // is written in this loop, so its revision and the count of audit rows are the same number.
    EXPECT_EQ(reply.value["revision"], ++revision) << i;
    EXPECT_EQ(reply.value["event"]["eventType"], events[i]);
    EXPECT_EQ(reply.value["data"].dump(), steps[i].second) << i;
    EXPECT_EQ(door.audit_rows(), revision);
    EXPECT_EQ(door.last_event_type(), events[i]);
    EXPECT_EQ(door.revision_of("m-1"), revision);
    if (i == 3) {
      EXPECT_EQ(markers(door), "a* b* c ");  // stored as received
    }
    // Setting b clears a, although b was already marked before.
    if (i == 6) {
      EXPECT_EQ(markers(door), "a b* c ");  // one marker left
    }
    // A null taskId clears the last marker and sets none. The next step does the same with the key
    // left out, on tasks that have no marker any more, and still counts as a command.
    if (i == 7) {
      EXPECT_EQ(markers(door), "a b c ");
    }
  }
  EXPECT_EQ(door.integer("SELECT COUNT(*) FROM tasks"), 0);
  // A matter without tasks clears nothing and still answers.
  EXPECT_TRUE(door.command(set_active(nullptr, "m-2")).ok);
  // Revisions are counted per matter: the ten commands on m-1 don't show here.
  EXPECT_EQ(door.revision_of("m-2"), 1);
}

TEST(WorkflowCommands, TasksListInInsertionOrderAndNotesByTimeThenId) {
  RecordDoor door;
  // The ids are out of alphabetical order so that a list sorted by id, which would give a, m, z,
  // can't pass.
  ASSERT_TRUE(door.command(replace(tasks_of({task("z", "completed"), task("a")}))).ok);
  ASSERT_TRUE(door.command(add(task("m", "in-progress"))).ok);
  EXPECT_EQ(markers(door), "z a m ");
  // A replacement may reuse the ids it removes; the new list keeps its own order.
  ASSERT_TRUE(door.command(replace(tasks_of({task("a"), task("z"), with(task("q"), "description", "long")}))).ok);
  // m is gone, and a and z stand in the order of the new list, not in the one they had before.
  EXPECT_EQ(markers(door), "a z q ");
  EXPECT_EQ(
      door.items("taskList")[2].dump(),
      R"({"description":"long","id":"q","isActive":false,"matterId":"m-1","phase":"Filing","status":"pending","title":"Draft"})");

  // Inserted in the reverse of the id order, then given fixed times, since rows written in quick
  // succession have no time a test could rely on. n-a and n-b share a second and fall back to the
  // id; n-0 is one second later and comes last, though its id sorts first.
  for (const char* id : {"n-b", "n-a", "n-0"}) ASSERT_TRUE(door.command(note(id)).ok);
  door.sql("UPDATE research_notes SET created_at = '2026-01-01 10:00:00'");
  door.sql("UPDATE research_notes SET created_at = '2026-01-01 10:00:01' WHERE id = 'n-0'");
  // Missing and unparsable citations both read as an empty array and don't fail the list.
  door.sql("UPDATE research_notes SET citations_json = NULL WHERE id = 'n-a'");
  door.sql("UPDATE research_notes SET citations_json = '{not json' WHERE id = 'n-b'");
  door.sql("UPDATE tasks SET description = NULL WHERE id = 'a'");
  const Json notes = door.items("researchNoteList");
  ASSERT_EQ(notes.size(), 3u) << notes.dump();
  EXPECT_EQ(notes[0]["id"], "n-a");
  EXPECT_EQ(notes[0]["citationsJson"], Json::array());
  EXPECT_EQ(notes[1]["citationsJson"], Json::array());
  EXPECT_EQ(notes[2]["citationsJson"].dump(), R"([{"act":"IPC"}])");
  EXPECT_EQ(door.text("SELECT citations_json FROM research_notes WHERE id = 'n-0'"), R"([{"act":"IPC"}])");
  EXPECT_EQ(door.items("taskList")[0]["description"], "");

  // A matter that doesn't exist is no error for a list: it answers no items at revision 0.
  for (const char* list : {"researchNoteList", "taskList"}) {
    EXPECT_EQ(door.query(list, "m-none").value.dump(), R"({"items":[],"revision":0})") << list;
  }
  EXPECT_EQ(door.query("taskList", "m-1").value["revision"], door.revision_of("m-1"));
  // For a query that fails, items gives a string made of "rejected " and the error, so the
  // expected value is a Json string and not an object.
  const Json persistence = Json(std::string("rejected ") + kPersistence);
  // A blob literal keeps its type in a text column, so the row holds a source that isn't text. One
  // such row fails the whole list, unlike the bad citations above.
  door.sql("UPDATE research_notes SET source = x'41' WHERE id = 'n-0'");
  EXPECT_EQ(door.items("researchNoteList"), persistence);
  door.on_connection([](db::Connection& c) {
    ASSERT_TRUE(c.execute_batch("PRAGMA ignore_check_constraints = ON; UPDATE tasks SET is_active = 'yes' "
                                "WHERE id = 'q'; PRAGMA ignore_check_constraints = OFF")
                    .ok());
  });
  EXPECT_EQ(door.items("taskList"), persistence);
}

TEST(WorkflowCommands, ChecksAnswerTheFirstFailureInTheirOrder) {
  RecordDoor door;
  // The limits count bytes, not characters: 5000 two-byte characters are 10,000 bytes, and the x
  // makes 10,001. The description is over its 100,000 in the same way.
  const std::string over = multi_byte(5000, "x");
  const std::string description_over = multi_byte(50'000, "x");
  // Rows with several faults fix the order of the checks: id, content, source, then citations for
  // a note. In the workflow with a repeated t that has no title, the title answers, so a task's
  // fields come before uniqueness. For the citations, the brackets and quotes add 4 bytes: 99,997
  // characters become 100,001.
  const std::pair<Json, const char*> cases[] = {
      {with(with(note(" "), "content", ""), "citations", nullptr), "id is invalid"},
      {with(with(note("n-1"), "content", over), "source", ""), "content is invalid"},
      {with(note("n-1"), "content", " \n "), "content is invalid"},
      {with(with(note("n-1"), "source", ""), "citations", nullptr), "source is invalid"},
      {with(note("n-1"), "citations", nullptr), "citations must be an array"},
      {with(note("n-1"), "citations", Json::object()), "citations must be an array"},
      {with(note("n-1"), "citations", "[]"), "citations must be an array"},
      {with(note("n-1"), "citations", Json::array({std::string(99'997, 'x')})), "citations is too large"},
      {replace(many_tasks(501)), "workflow has too many tasks"},
      {replace(tasks_of({task("t"), task("t")})), "task ids must be unique"},
      {replace(tasks_of({task("t"), with(task("t"), "title", "")})), "title is invalid"},
      {replace(tasks_of({task("t"), with(task("u"), "status", "Pending")})), "status is invalid"},
      {with(replace(tasks_of({with(task("t"), "phase", "")})), "matterId", "m-1"), "phase is invalid"},
      {add(with(task(""), "phase", "")), "id is invalid"},
      {add(with(with(task("t"), "description", description_over), "status", "x")), "description is too large"},
      {add(with(task("t"), "status", " pending")), "status is invalid"},
      {add(with(task("t"), "title", over)), "title is invalid"},
      {set_status("t", "done"), "status is invalid"},
      {set_status("t", "Completed"), "status is invalid"},
  };
  for (const auto& [payload, message] : cases) {
    const auto reply = door.command(payload);
    EXPECT_FALSE(reply.ok) << payload.dump().substr(0, 200);
    EXPECT_EQ(reply.value.dump(), std::string(R"({"code":"VALIDATION_ERROR","message":")") + message + "\"}")
        << payload.dump().substr(0, 200);
  }
  EXPECT_EQ(door.audit_rows(), 0);

  // 501 tasks fail before any task is looked at, invalid ones included.
  Json invalid = many_tasks(501);
  invalid[0]["title"] = "";
  EXPECT_EQ(door.command(replace(invalid)).value["message"], "workflow has too many tasks");

  // At the limits: 500 tasks, a 100,000-byte description, citations of 100,000 bytes, 10,000-byte texts.
  EXPECT_TRUE(door.command(replace(many_tasks(500))).ok);
  EXPECT_EQ(door.integer("SELECT COUNT(*) FROM tasks"), 500);
  EXPECT_TRUE(door.command(add(with(task("t-d"), "description", multi_byte(50'000)))).ok);
  EXPECT_TRUE(door.command(with(note("n-1"), "citations", Json::array({std::string(99'996, 'x')}))).ok);
  // The cast makes length count bytes, as it would count characters on text. The 99,996 characters
  // and 4 bytes of brackets and quotes give exactly 100,000; there is one note so far, so no WHERE
  // is needed.
  EXPECT_EQ(door.integer("SELECT length(CAST(citations_json AS BLOB)) FROM research_notes"), 100'000);
  EXPECT_TRUE(door.command(with(with(note("n-2"), "content", multi_byte(5000)), "source", multi_byte(5000))).ok);
  EXPECT_TRUE(door.command(with(note("n-3"), "citations", Json::array())).ok);
  EXPECT_EQ(door.text("SELECT citations_json FROM research_notes WHERE id = 'n-3'"), "[]");
  EXPECT_TRUE(door.command(replace(tasks_of({task("t"), task(" t")}))).ok);  // blanks make another id
  // Counts the accepted commands: two replacements, one added task and three notes. The refused
  // ones, the 501 tasks among them, left no trace.
  EXPECT_EQ(door.revision_of("m-1"), 6);
}

TEST(WorkflowCommands, RecordsNotOfTheMatterAreNotFoundAndTheMarkersStay) {
  RecordDoor door;
  ASSERT_TRUE(door.command(note("n-2", "m-2")).ok);
  ASSERT_TRUE(door.command(replace(tasks_of({task("x", "pending", true)}), "m-2")).ok);
  ASSERT_TRUE(door.command(replace(tasks_of({task("a", "pending", true), task("b")}))).ok);
  // x and n-2 exist, but in m-2; zz and n-9 exist nowhere. Both kinds get the same answer, so a
  // caller can't tell a record of another matter from a missing one.
  const std::pair<Json, const char*> cases[] = {
      {json(R"({"type":"researchNoteRemove","id":"n-2","matterId":"m-1"})"), "researchNote"},
      {json(R"({"type":"researchNoteRemove","id":"n-9","matterId":"m-1"})"), "researchNote"},
      {set_status("x", "completed"), "task"},
      {set_status("zz", "completed"), "task"},
      {set_active("x"), "task"},
      {set_active("zz"), "task"},
  };
  const std::string before = door.snapshot();
  for (const auto& [payload, entity] : cases) {
    EXPECT_EQ(door.command(payload).value.dump(), std::string(R"({"code":"NOT_FOUND","entity":")") + entity + "\"}")
        << payload.dump();
  }
  EXPECT_EQ(door.snapshot(), before);
  // The refused set_active commands must not have cleared a on their way to finding that the task
  // isn't there.
  EXPECT_EQ(markers(door), "a* b ");
  EXPECT_EQ(markers(door, "m-2"), "x* ");
  EXPECT_EQ(door.revision_of("m-1"), 1);
}

TEST(WorkflowCommands, AFailedInsertLeavesThePreviousWorkflow) {
  RecordDoor door;
  ASSERT_TRUE(door.command(replace(tasks_of({task("x")}), "m-2")).ok);
  ASSERT_TRUE(door.command(note("n-2", "m-2")).ok);
  ASSERT_TRUE(door.command(replace(tasks_of({task("a"), task("b")}))).ok);
  const std::string before = door.snapshot();
  const std::string tasks_before = markers(door);
  // In the first case a and b have been removed and c inserted by the time x fails, so the old
  // workflow is back only if the whole command is undone. Ids are unique across matters, which is
  // why x and n-2 of m-2 stand in the way; a clashes within its own matter. Validation sees none
  // of this, so the answer is a persistence error.
  const Json cases[] = {
      replace(tasks_of({task("c"), task("x")})),  // the second insert meets another matter's id
      add(task("x")),
      add(task("a")),
      note("n-2"),
  };
  for (const Json& payload : cases) EXPECT_EQ(door.command(payload).value.dump(), kPersistence) << payload.dump();
  EXPECT_EQ(door.snapshot(), before);
  EXPECT_EQ(markers(door), tasks_before);
  EXPECT_EQ(door.revision_of("m-1"), 1);
}

TEST(WorkflowCommands, TaskChecksAndInsertServeOtherCallers) {
  RecordDoor door;
  // Positional, in the order id, phase, title, description, status, active. The empty description
  // is valid, unlike an empty title or phase.
  TaskInput input{"t-1", "Phase", "Title", "", "completed", true};
  EXPECT_TRUE(validate_task_input(input).ok());
  EXPECT_TRUE(validate_task_status("pending").ok());
  EXPECT_EQ(validate_task_status("").error().text, "status is invalid");
  std::vector<TaskInput> twice{input, input};
  EXPECT_EQ(validate_workflow_tasks(twice).error().text, "task ids must be unique");
  // Called straight on a connection, with no command around it: insert_task itself turns the clash
  // of ids into the persistence error, and the first row stays.
  door.on_connection([&](db::Connection& c) {
    EXPECT_TRUE(insert_task(c, "m-1", input).ok());
    EXPECT_EQ(insert_task(c, "m-1", input).error(), repository_persistence_error());
  });
  EXPECT_EQ(markers(door), "t-1* ");
}

TEST(WorkflowCommands, UndecodablePayloadsAreArgumentErrorsAndWriteNothing) {
  RecordDoor door;
  const std::string prefix = "invalid args `envelope` for command `execute_repository_command`: ";
  // The array form must have the exact length: taskSetActive needs 2 values after its type, a task
  // 5 or 6. isActive may be missing but not null or a number, and unknown members are refused in
  // the payload itself, though not inside a task.
  const std::pair<Json, const char*> cases[] = {
      {json(R"({"type":"researchNoteAdd","id":"n","matterId":"m-1","content":"c","source":"s"})"),
       "missing field `citations`"},
      {with(note("n-1"), "createdAt", "x"),
       "unknown field `createdAt`, expected one of `id`, `matterId`, `content`, `citations`, `source`"},
      {json(R"(["taskSetActive","m-1"])"),
       "invalid length 1, expected struct variant RepositoryCommand::TaskSetActive with 2 elements"},
      {add(with(task("t"), "isActive", nullptr)), "invalid type: null, expected a boolean"},
      {add(with(task("t"), "isActive", 1)), "invalid type: integer `1`, expected a boolean"},
      {add(json(R"({"id":"t","phase":"p","title":"T","status":"pending"})")), "missing field `description`"},
      {add(json(R"(["t","p","T","d"])")), "invalid length 4, expected struct TaskInput with 6 elements"},
      {add(json(R"(["t","p","T","d","pending",false,1])")), "invalid length 7, expected 6 elements in sequence"},
      {add("abc"), "invalid type: string \"abc\", expected struct TaskInput"},
      {replace(Json::object()), "invalid type: map, expected a sequence"},
      {replace(tasks_of({task("a"), task("b"), json(R"({"id":"c","phase":"p","description":"","status":"pending"})")})),
       "missing field `title`"},
      {with(set_status("t", "pending"), "task", 1), "unknown field `task`, expected one of `id`, `matterId`, `status`"},
  };
  for (const auto& [payload, message] : cases)
    EXPECT_EQ(door.refusal(payload), Json(prefix + message)) << payload.dump();
  EXPECT_EQ(door.audit_rows(), 0);

  // Unknown task members are skipped, isActive may be left out, the array form may omit it.
  EXPECT_TRUE(door.command(add(with(json(R"({"id":"t-1","phase":"p","title":"T","description":"","status":"pending"})"),
                                    "matterId", "elsewhere")))
                  .ok);
  // The array form gives values by position: type, matter, then the task as an array of its own,
  // here with five values and no isActive. The entity id is the task's for taskAdd, but the
  // matter's for the taskSetActive below.
  Json array = door.envelope(json(R"(["taskAdd","m-1",["t-2","p","T","","completed"]])"));
  array["scope"]["scopeId"] = "m-1";
  array["entity"]["entityId"] = "t-2";
  EXPECT_TRUE(door.command_envelope(array).ok);
  Json with_null = door.envelope(json(R"(["taskSetActive","m-1",null])"));
  with_null["entity"]["entityId"] = "m-1";
  EXPECT_EQ(door.command_envelope(with_null).value["data"].dump(), R"({"taskId":null})");
  // Neither task carries a star, so an isActive left out reads as false. t-1 is listed under m-1,
  // so the matterId inside the task had no effect.
  EXPECT_EQ(markers(door), "t-1 t-2 ");
}

}  // namespace
}  // namespace tessaron::repositories
