/*
 * Calls the revision and audit event functions straight on a database connection, without a
 * command around them. The revision test takes one matter's counter through a matching advance, a
 * conflict and reuse, each step building on the row the last one left. The event tests insert
 * rows, find them by command id or by entity, and check how stored payload text is read back.
 */
#include "repositories/audit.h"

#include <gtest/gtest.h>

#include <string>

#include "support/repository_workspace.h"

namespace tessaron::repositories {
namespace {

using testing::RepositoryWorkspace;
using testing::run_sql;

// Turns a value or an error into text, so that one comparison covers both outcomes, including the
// error's fields.
std::string answer(const RepositoryResult<std::int64_t>& result) {
  return result.ok() ? std::to_string(result.value()) : repository_error_to_json(result.error()).dump();
}

TEST(Revisions, ReadsAndTheCompareAndSetStep) {
  RepositoryWorkspace w;
  w.on_connection([&](db::Connection& c) {
    // Without a row, read_domain_revision answers 0 where read_scope_revision reports the scope as
    // not found.
    EXPECT_EQ(answer(read_domain_revision(c, "matter", "m-1")), "0");
    EXPECT_EQ(answer(read_scope_revision(c, "matter", "m-1")), R"({"code":"NOT_FOUND","entity":"scope"})");
    EXPECT_EQ(answer(read_scope_revision(c, "workspace", w.workspace_id)), "0");
    ASSERT_TRUE(c.execute_batch("INSERT INTO domain_revisions (scope_type, scope_id, revision, updated_at) "
                                "VALUES ('matter', 'm-1', 4, '2000-01-01 00:00:00')").ok());
    EXPECT_EQ(answer(advance_domain_revision(c, "matter", "m-1", 4)), "5");
    EXPECT_NE(db::query_text(c, "SELECT updated_at FROM domain_revisions WHERE scope_id = 'm-1'").value(),
              "2000-01-01 00:00:00");
    // Plays the part of another writer: the caller still expects 4 while the row says 6. The
    // advance changes nothing and returns the current revision, and the next read still gives 6.
    ASSERT_TRUE(c.execute_batch("UPDATE domain_revisions SET revision = 6 WHERE scope_id = 'm-1'").ok());
    EXPECT_EQ(answer(advance_domain_revision(c, "matter", "m-1", 4)), R"({"code":"REVISION_CONFLICT","current_revision":6})");
    EXPECT_EQ(answer(read_scope_revision(c, "matter", "m-1")), "6");
    EXPECT_EQ(answer(advance_domain_revision(c, "matter", "m-2", 0)), R"({"code":"NOT_FOUND","entity":"scope"})");
    // A new matter's row starts at 0; the row a deleted matter left moves on.
    EXPECT_EQ(answer(insert_matter_revision_row(c, "m-3")), "0");
    EXPECT_EQ(answer(insert_matter_revision_row(c, "m-1")), "7");
  });
}

TEST(AuditEvents, InsertAndTheTwoFinds) {
  RepositoryWorkspace w;
  w.on_connection([&](db::Connection& c) {
    // The row holds only a pointer to its payload, so both Json objects must outlive the inserts.
    const Json empty = Json::object();
    const Json with_data = Json::parse(R"({"data":{"id":"x"}})");
    AuditEventRow row;
    row.actor_type = "local-user";
    row.event_type = "note.added";
    row.entity_type = "note";
    row.entity_id = "n-1";
    row.payload = &empty;
    row.revision = 2;
    auto first = insert_audit_event(c, row);
    auto second = insert_audit_event(c, row);
    ASSERT_TRUE(first.ok() && second.ok());  // two events without a command id
    // The 6 characters of "event:" and 32 hex digits.
    EXPECT_EQ(first.value().size(), 38u);
    EXPECT_EQ(first.value().substr(0, 6), "event:");
    EXPECT_EQ(first.value().find_first_not_of("0123456789abcdef", 6), std::string::npos);
    EXPECT_NE(first.value(), second.value());
    // quote() writes NULL as the word NULL; joined as they are, the unset columns would make the
    // whole result NULL.
    EXPECT_EQ(db::query_text(c, "SELECT quote(matter_id) || quote(actor_id) || quote(command_id) || quote(command_hash) "
                                "FROM audit_events ORDER BY id LIMIT 1").value(),
              "NULLNULLNULLNULL");
    // The earliest event of an entity needs its command id.
    EXPECT_FALSE(find_audit_event_by_entity(c, "n-1", "note.added").ok());

    row.command_id = "c-1";
    row.command_hash = std::string(64, 'a');
    row.entity_id = "n-2";
    row.payload = &with_data;
    ASSERT_TRUE(insert_audit_event(c, row).ok());
    EXPECT_FALSE(insert_audit_event(c, row).ok());  // the command id is taken

    auto found = find_audit_event_by_command_id(c, "c-1");
    ASSERT_TRUE(found.ok() && found.value());
    EXPECT_EQ(found.value()->revision, 2);
    EXPECT_EQ(found.value()->command_hash, std::string(64, 'a'));
    EXPECT_EQ(found.value()->payload_json, R"({"data":{"id":"x"}})");
    EXPECT_FALSE(find_audit_event_by_command_id(c, "c-2").value());
    auto by_entity = find_audit_event_by_entity(c, "n-2", "note.added");
    ASSERT_TRUE(by_entity.ok() && by_entity.value());
    EXPECT_EQ(by_entity.value()->command_id, "c-1");
    EXPECT_EQ(by_entity.value()->data, Json::parse(R"({"id":"x"})"));
    // No match is a successful result with an empty value, unlike n-1 above, where the matching
    // event has no command id and the find itself fails.
    EXPECT_FALSE(find_audit_event_by_entity(c, "n-2", "note.removed").value());
  });
}

TEST(AuditEvents, StoredPayloadData) {
  // An object's "data" member is returned. An object without one, JSON that is no object and text
  // that is not JSON all give null, so a caller cannot tell them from a stored null.
  const struct {
    const char* stored;
    const char* data;
  } rows[] = {
      {"{}", "null"}, {R"({"data":{"id":"x"}})", R"({"id":"x"})"}, {R"({"data":null})", "null"},
      {R"({"data":[1,2]})", "[1,2]"}, {"[1]", "null"}, {"not json", "null"}, {"", "null"},
  };
  for (const auto& row : rows) EXPECT_EQ(stored_payload_data(row.stored).dump(), row.data) << row.stored;
}

}  // namespace
}  // namespace tessaron::repositories
