/*
 * Tests the user settings commands, the manual graph commands and their list queries, mostly by
 * sending them through the repository door and comparing replies, audit rows and revisions.
 * Settings belong to the workspace and advance its revision, while graph nodes and edges belong to
 * a matter and advance that one. Refusals are checked for the first rule that fails and for
 * leaving the stored state unchanged. One test calls the executor directly, because its values
 * have no JSON form.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "repositories/settings_graph/settings_graph.h"
#include "support/repository_door.h"

namespace tessaron::repositories {
namespace {

using testing::json;
using testing::kPersistenceFailure;
using testing::rejection;
using testing::RepositoryDoor;
using testing::validation;

// Sends the key both as the entity id and inside the payload, since the two have to agree for the
// envelope to be accepted.
struct Settings : RepositoryDoor {
  ::tessaron::CommandReply set(const std::string& key, const std::string& value) {
    return workspace_command("setting", key, Json{{"type", "settingSet"}, {"key", key}, {"value", value}});
  }
};

TEST(UserSettings, OnlyTheFourKeysAreWrittenAndEverySetAdvancesTheWorkspace) {
  Settings door;
  const std::string workspace_id = door.workspace_id;
  const std::int64_t start = door.workspace_revision();
  // Near misses of theme in case and in leading or trailing blanks show that the key is matched
  // exactly. The workspace's own identifier is stored in the same table, so its key has to be
  // refused as well; its value is read back further down.
  for (const std::string key : {"Theme", " theme", "theme ", "", "__tessaron_workspace_uuid", "preferredProvider"}) {
    EXPECT_EQ(rejection(door.set(key, "x")), validation("setting key is not allowed")) << key;
  }
  // The key is tested before the value.
  EXPECT_EQ(rejection(door.set("Theme", std::string(10'001, 'v'))), validation("setting key is not allowed"));
  EXPECT_EQ(rejection(door.set("theme", std::string(10'001, 'v'))), validation("value is too large"));
  std::string two_byte;
  // 5,001 two-byte characters are 10,002 bytes. The refusal below shows that the limit of 10,000
  // counts bytes and not characters.
  for (int i = 0; i < 5'001; ++i) two_byte += "\xC3\xA9";
  EXPECT_EQ(rejection(door.set("lawyerName", two_byte)), validation("value is too large"));
  // None of the refused sets may have moved the revision, because the later sums start from this
  // number.
  EXPECT_EQ(door.workspace_revision(), start);
  EXPECT_EQ(door.column("SELECT value FROM app_settings WHERE key = '__tessaron_workspace_uuid'"), workspace_id);

  const auto theme = door.set("theme", "dark");
  ASSERT_TRUE(theme.ok) << theme.value.dump();
  EXPECT_EQ(theme.value["revision"], start + 1);
  EXPECT_EQ(theme.value["event"]["eventType"], "setting.set");
  EXPECT_EQ(theme.value["event"]["entityType"], "setting");
  // Only the key is returned; the value appears neither here nor in the audit payload checked
  // next.
  EXPECT_EQ(theme.value["data"].dump(), R"({"key":"theme"})");
  EXPECT_EQ(door.column("SELECT ifnull(matter_id, '-') || ' ' || revision || ' ' || payload_json FROM audit_events "
                        "WHERE event_type = 'setting.set'"),
            "- " + std::to_string(start + 1) + R"( {"data":{"key":"theme"}})");
  // The same value again still advances.
  ASSERT_TRUE(door.set("theme", "dark").ok);
  // Dropping the first character, two bytes, leaves exactly 10,000 bytes, the largest value
  // allowed.
  ASSERT_TRUE(door.set("lawyerName", two_byte.substr(2)).ok);
  // An empty value is accepted, although an empty key was refused above.
  ASSERT_TRUE(door.set("defaultJurisdiction", "").ok);
  ASSERT_TRUE(door.set("barEnrollment", std::string(10'000, 'b')).ok);
  // Five sets succeeded: theme twice, then lawyerName, defaultJurisdiction and barEnrollment.
  EXPECT_EQ(door.workspace_revision(), start + 5);

  const Json list = door.query_value(R"({"type":"settingList"})");
  EXPECT_EQ(list["revision"], start + 5);
  std::string keys;
  for (const Json& item : list["items"]) keys += item["key"].get<std::string>() + " ";
  // The list is ordered by key. It holds only user settings: the workspace identifier lives in the
  // same table but is left out.
  EXPECT_EQ(keys, "barEnrollment defaultJurisdiction lawyerName theme ");
  EXPECT_EQ(list["items"][1].dump(), R"({"key":"defaultJurisdiction","value":""})");
  EXPECT_EQ(list["items"][3].dump(), R"({"key":"theme","value":"dark"})");

  // The entity must be the key.
  EXPECT_EQ(rejection(door.command(door.envelope("workspace", workspace_id, "setting", "lawyerName",
                                                 door.workspace_revision(),
                                                 json(R"({"type":"settingSet","key":"theme","value":"x"})")))),
            validation("command envelope does not match its payload"));
}

TEST(UserSettings, AnEmptyListAnswersTheWorkspaceRevision) {
  Settings door;
  // The query is in array form here, a bare type without arguments. Even with no items the reply
  // carries the current revision, so a client can use it as the base for its first set.
  EXPECT_EQ(door.query_value(R"(["settingList"])").dump(),
            R"({"items":[],"revision":)" + std::to_string(door.workspace_revision()) + "}");
}

// Provides two matters at revision 0 and short senders for nodes and edges. The defaults describe
// a valid record, so a test spells out only what it wants to vary.
struct Graph : RepositoryDoor {
  Graph() {
    add_matter_at("m-1", 0);
    add_matter_at("m-2", 0);
  }
  ::tessaron::CommandReply node(const std::string& id, const std::string& matter_id = "m-1", Json x = 10, Json y = 20,
                                std::string label = "Asha", std::string summary = "", std::string details = "",
                                std::string type = "person") {
    // The coordinates are taken as Json, so a caller can send an integer such as 12 or a
    // floating-point number such as 1.5e2 and test both spellings.
    return matter_command(matter_id, "manualGraphNode", id,
                          Json{{"type", "manualGraphAddNode"}, {"id", id},       {"matterId", matter_id},
                               {"nodeType", std::move(type)}, {"label", std::move(label)}, {"summary", std::move(summary)},
                               {"details", std::move(details)}, {"x", std::move(x)}, {"y", std::move(y)}});
  }
  ::tessaron::CommandReply edge(const std::string& id, const std::string& source, const std::string& target,
                                std::string relationship = "represents", std::string label = "",
                                const std::string& matter_id = "m-1") {
    // The ends are passed on as plain text; nothing here requires that nodes with those ids exist.
    return matter_command(matter_id, "manualGraphEdge", id,
                          Json{{"type", "manualGraphAddEdge"}, {"id", id}, {"matterId", matter_id},
                               {"sourceNodeId", source}, {"targetNodeId", target},
                               {"relationshipType", std::move(relationship)}, {"label", std::move(label)}});
  }
  std::string rows() {
    // The prefixes keep a node and an edge with the same id apart. An empty graph gives an empty
    // string, which the last test relies on.
    return column("SELECT 'n:' || id FROM manual_graph_nodes UNION ALL SELECT 'e:' || id FROM manual_graph_edges");
  }
};

TEST(ManualGraph, NodesAndEdgesAreAddedAndListedInCreationThenIdOrder) {
  Graph door;
  // The largest magnitudes are allowed as long as they are finite. This node is added first with
  // the later id, so the list order below cannot be mistaken for the order of insertion.
  const auto added = door.node("n-b", "m-1", -1e300, 0, "Asha", "short", "long");
  ASSERT_TRUE(added.ok) << added.value.dump();
  EXPECT_EQ(added.value["revision"], 1);
  EXPECT_EQ(added.value["event"]["eventType"], "manualGraph.nodeAdded");
  EXPECT_EQ(added.value["data"].dump(), R"({"id":"n-b"})");
  ASSERT_TRUE(door.node("n-a", "m-1", 1.5e2, 12).ok);
  // Ends that name no node, ids that differ only in case or blanks, an empty or blank label.
  const auto linked = door.edge("e-b", "n-a", "ghost", "knows", "   ");
  ASSERT_TRUE(linked.ok) << linked.value.dump();
  EXPECT_EQ(linked.value["event"]["eventType"], "manualGraph.edgeAdded");
  EXPECT_EQ(linked.value["data"].dump(), R"({"id":"e-b"})");
  ASSERT_TRUE(door.edge("e-a", "n-a", "N-A").ok);
  ASSERT_TRUE(door.edge("e-c", "n-a", " n-a").ok);
  // An edge may share a node's id.
  ASSERT_TRUE(door.edge("n-a", "x", "y").ok);
  // Two nodes and four edges, each advancing the matter by one.
  EXPECT_EQ(door.revision_of("m-1"), 6);
  EXPECT_EQ(door.column("SELECT matter_id || ' ' || event_type || ' ' || revision FROM audit_events ORDER BY id"),
            "m-1 manualGraph.nodeAdded 1|m-1 manualGraph.nodeAdded 2|m-1 manualGraph.edgeAdded 3|"
            "m-1 manualGraph.edgeAdded 4|m-1 manualGraph.edgeAdded 5|m-1 manualGraph.edgeAdded 6");

  // The stored times have a resolution of one second, so rows written by a quick test could tie or
  // not by chance. Fixed times make both the tie and the difference certain.
  door.on_connection([](db::Connection& c) {
    // The same second for both nodes; the edges are a second apart in the order the ids do not give.
    ASSERT_TRUE(testing::run_sql(c, "UPDATE manual_graph_nodes SET created_at = '2024-01-01 10:00:00'"));
    ASSERT_TRUE(testing::run_sql(c, "UPDATE manual_graph_edges SET created_at = '2024-01-01 10:00:01'"));
    ASSERT_TRUE(testing::run_sql(c, "UPDATE manual_graph_edges SET created_at = '2024-01-01 10:00:00' WHERE id = 'e-c'"));
  });
  const Json graph = door.query_value(R"({"type":"manualGraphList","matterId":"m-1"})");
  EXPECT_EQ(graph["revision"], 6);
  ASSERT_EQ(graph["nodes"].size(), 2u);
  // Both nodes share a time, so the id decides and n-a comes first. The integer 12 that was sent
  // is listed as 12.0, because positions are read back as floating-point numbers.
  EXPECT_EQ(graph["nodes"][0].dump(),
            R"({"createdAt":"2024-01-01 10:00:00","details":"","id":"n-a","label":"Asha","matterId":"m-1",)"
            R"("nodeType":"person","summary":"","x":150.0,"y":12.0})");
  EXPECT_EQ(graph["nodes"][1]["x"].get<double>(), -1e300);
  EXPECT_EQ(graph["nodes"][1]["summary"], "short");
  std::string edges;
  for (const Json& e : graph["edges"]) edges += e["id"].get<std::string>() + " ";
  // e-c has the earlier time. The other three tie one second later and follow by id: e-a, e-b,
  // then n-a, the edge that shares its id with a node.
  EXPECT_EQ(edges, "e-c e-a e-b n-a ");
  EXPECT_EQ(graph["edges"][2].dump(),
            R"({"createdAt":"2024-01-01 10:00:01","id":"e-b","label":"   ","matterId":"m-1",)"
            R"("relationshipType":"knows","sourceNodeId":"n-a","targetNodeId":"ghost"})");

  // An existing matter without a graph and a matter that does not exist give the same answer, so a
  // reader cannot tell the two apart by this query.
  EXPECT_EQ(door.query_value(R"(["manualGraphList","m-2"])").dump(), R"({"edges":[],"nodes":[],"revision":0})");
  EXPECT_EQ(door.query_value(R"(["manualGraphList","m-404"])").dump(), R"({"edges":[],"nodes":[],"revision":0})");
}

TEST(ManualGraph, ChecksComeInTheirOrderAndRepeatsArePersistenceErrors) {
  Graph door;
  // These two records are what the duplicate cases below collide with.
  ASSERT_TRUE(door.node("n-1").ok);
  ASSERT_TRUE(door.edge("e-1", "a", "b").ok);
  // Summary and details may each hold 100,000 bytes; big is one byte over, and limit is accepted
  // near the end of the table.
  const std::string big(100'001, 's');
  const std::string limit(100'000, 's');
  // One call and its expected rejection. An empty answer means that the call has to succeed.
  struct Case {
    std::function<::tessaron::CommandReply(Graph&)> send;
    std::string answer;
  };
  // Several rows break more than one rule to show which is tested first: a blank id wins over a
  // blank label, and a self reference wins over an oversized label. Node and edge ids may not
  // repeat, and for n-1 not even in another matter. An edge also counts as a repeat when matter,
  // ends and relationship are the same, whatever its label. Turning it round, changing the
  // relationship or using m-2 makes it a new edge, as the last rows show.
  const Case cases[] = {
      {[](Graph& g) { return g.node(" ", "m-1", 1, 1, " "); }, validation("id is invalid")},
      {[](Graph& g) { return g.node("n-2", "m-1", 1, 1, "L", "", "", "\n"); }, validation("nodeType is invalid")},
      {[](Graph& g) { return g.node("n-2", "m-1", 1, 1, "   "); }, validation("label is invalid")},
      {[&](Graph& g) { return g.node("n-2", "m-1", 1, 1, "L", big, big); }, validation("summary is too large")},
      {[&](Graph& g) { return g.node("n-2", "m-1", 1, 1, "L", "", big); }, validation("details is too large")},
      {[](Graph& g) { return g.node("n-1", "m-2"); }, kPersistenceFailure},
      {[](Graph& g) { return g.edge(" ", "a", "a"); }, validation("id is invalid")},
      {[](Graph& g) { return g.edge("e-2", "a", " "); }, validation("targetNodeId is invalid")},
      {[](Graph& g) { return g.edge("e-2", "a", "b", ""); }, validation("relationshipType is invalid")},
      {[](Graph& g) { return g.edge("e-2", "a", "a", "r", std::string(10'001, 'l')); },
       validation("graph edge cannot reference itself")},
      {[](Graph& g) { return g.edge("e-2", "a", "b", "r", std::string(10'001, 'l')); }, validation("label is too large")},
      {[](Graph& g) { return g.edge("e-2", "a", "b", "represents", "other label"); }, kPersistenceFailure},
      {[](Graph& g) { return g.edge("e-1", "c", "d"); }, kPersistenceFailure},
      {[&](Graph& g) { return g.node("n-2", "m-1", 1, 1, "L", limit, limit); }, ""},
      {[](Graph& g) { return g.edge("e-2", "b", "a"); }, ""},
      {[](Graph& g) { return g.edge("e-3", "a", "b", "opposes", std::string(10'000, 'l')); }, ""},
      {[](Graph& g) { return g.edge("e-4", "a", "b", "represents", "", "m-2"); }, ""},
  };
  for (const Case& c : cases) {
    // Graph rows are added to the snapshot so that a stray node or edge would show. It is taken
    // anew for each case because accepted cases change the state for those after them.
    const std::string before = door.snapshot() + door.rows();
    const auto reply = c.send(door);
    if (c.answer.empty()) {
      EXPECT_TRUE(reply.ok) << reply.value.dump();
    } else {
      EXPECT_EQ(rejection(reply), c.answer);
      EXPECT_EQ(door.snapshot() + door.rows(), before);
    }
  }
}

TEST(ManualGraph, APositionThatIsNotFiniteIsRefusedByTheExecutor) {
  // JSON text cannot carry these values, so the executor gets them directly.
  Graph door;
  const double inf = std::numeric_limits<double>::infinity();
  door.on_connection([&](db::Connection& c) {
    // Positive infinity in x, negative infinity in y and a NaN, so both coordinates and each kind
    // of non-finite value are tried.
    for (auto [x, y] : {std::pair{inf, 0.0}, std::pair{0.0, -inf}, std::pair{std::nan(""), 0.0}}) {
      ManualGraphAddNode node{"n-1", "m-1", "person", "Asha", "", "", x, y};
      // Calling the executor directly skips the envelope and the matter lookup, which leaves its
      // own position check to refuse the node.
      auto outcome = execute_settings_graph_command(c, RepositoryCommand(node));
      ASSERT_FALSE(outcome.ok());
      EXPECT_EQ(outcome.error(), repository_validation_error("node position is invalid"));
    }
  });
  // The refusals must come before the insertion, since this direct call relies on no outer step to
  // undo a row.
  EXPECT_EQ(door.rows(), "");
}

}  // namespace
}  // namespace tessaron::repositories
