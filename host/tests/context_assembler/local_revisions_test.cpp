// Resolution of a run's input revisions on a real workspace: every refusal, the answer's form, and the
// assembler's entries before and after a change of the matter.
#include <gtest/gtest.h>

#include <string>

#include "context_assembler/context_workspace.h"
#include "support/statement_steps.h"

namespace tessaron::context_assembler {
namespace {

using namespace testing;
using repositories::testing::chronology_add;

const std::string kHash = hex_of("bytes of v-1");  // stored bare
// References carry the hash with this prefix while the version row holds it bare. The refusal
// cases show that a bare hash in a reference is a reference mismatch, not a match.
const std::string kRef = "sha256:" + kHash;
const std::string kDone = digest_of("done-v-1");

// A null reference leaves the member out altogether, so that an entry without a reference and one
// with an explicit null stay different inputs.
Json entry(const std::string& type, const std::string& id, std::int64_t revision, Json reference = Json()) {
  Json value = {{"entityType", type}, {"entityId", id}, {"revision", revision}};
  if (!reference.is_null()) value["versionReference"] = std::move(reference);
  return value;
}
Json reference(const std::string& id, const std::string& kind, const std::string& digest,
               std::optional<std::string> media = std::nullopt) {
  Json value = {{"referenceId", id}, {"kind", kind}, {"digest", digest}};
  if (media) value["mediaType"] = *media;
  return value;
}
// The revision defaults to 0 because a document version is answered at 0, and an entry that names
// 1 is refused as a reference mismatch.
Json version_entry(const std::string& id, const std::string& digest, std::int64_t revision = 0) {
  return entry("document_version", id, revision, reference(id, "immutable_document_version", digest, "text/plain"));
}
// Unlike a version's, the revision given here is not compared: 2 and 0 are both accepted and
// answered with the stored 4.
Json generation_entry(const std::string& id, const std::string& digest, std::int64_t revision = 4) {
  return entry("extraction_generation", id, revision,
               reference(id, "document_extraction_generation", digest, "application/json"));
}

// Matter m-1 at revision 5 with document d-1 (version v-1, extraction revision 4), a superseded version
// v-old, a tombstoned v-gone, an unfinalized v-draft, an archived document d-arch (v-arch), and one record of
// each kind; m-2 with its own issue i-9.
struct Resolution : ContextWorkspace {
  Resolution() {
    add_matter("m-1");
    add_matter("m-2");
    add_document("m-1", "d-1");
    add_version({.id = "v-1", .document = "d-1", .stored_hash = kHash});
    add_version({.id = "v-old", .document = "d-1", .stored_hash = hex_of("old"), .lifecycle = "superseded"});
    add_version({.id = "v-gone", .document = "d-1", .stored_hash = hex_of("gone"), .lifecycle = "tombstoned"});
    add_version({.id = "v-draft", .document = "d-1", .stored_hash = hex_of("draft"), .finalized = false});
    add_document("m-1", "d-arch", "archived");
    add_version({.id = "v-arch", .document = "d-arch", .stored_hash = hex_of("arch")});
    // Revision 5 makes the matter's answer differ from the revisions the entries name, such as 0,
    // 3 or 9, so an echoed input would show. The proposition has a revision of its own, 11, which
    // must not be answered with the matter's 5.
    sql("UPDATE domain_revisions SET revision = 5 WHERE scope_id = 'm-1';"
        "INSERT INTO issues (id, matter_id, title) VALUES ('i-1', 'm-1', 'T'), ('i-9', 'm-2', 'T');"
        "INSERT INTO matter_claims (id, matter_id, text, classification) VALUES ('c-1', 'm-1', 'C', 'admitted');"
        "INSERT INTO legal_propositions (id, matter_id, text, revision) VALUES ('p-1', 'm-1', 'P', 11);"
        "INSERT INTO chronology (id, matter_id, event_date, event_description) VALUES ('ch-1', 'm-1', 'd', 'e');");
  }
  // Folds both outcomes into one string, the dumped array or the error text, so a test compares
  // either with a single equality. An array starts with '[', which tells an answer from a refusal.
  std::string answer(const Json& revisions, const std::string& matter = "m-1") {
    auto resolved = resolve(matter, revisions);
    return resolved ? resolved.value().dump() : resolved.error();
  }
};

// A version that is tombstoned or not finalized is denied even when the entry names its true hash,
// and so is the generation of an archived document.
TEST(InputRevisionResolution, EachRefusalHasItsText) {
  Resolution w;
  // Its id matches the matter entry and its digest is well formed, so that entry is refused for
  // carrying a reference at all.
  const Json matter_ref = reference("m-1", "immutable_document_version", kRef);
  const struct {
    Json entry;
    std::string message;
  } cases[] = {
      {entry("Matter", "m-1", 0), "unsupported input revision type"},
      {entry("Issue", "i-1", 0), "unsupported input revision type"},
      {entry("evidence", "e-1", 0), "unsupported input revision type"},
      {entry("matter", "m-2", 0), "matter revision ownership mismatch"},
      {entry("matter", "m-1", 0, matter_ref), "matter revision ownership mismatch"},
      {entry("document", "d-none", 0), "document revision ownership denied"},
      {entry("document", "d-1", 0, matter_ref), "document revision ownership denied"},
      {entry("issue", "i-9", 0), "context entity ownership denied"},
      {entry("chronology", "none", 0), "context entity ownership denied"},
      {entry("matter_claim", "none", 0), "context entity ownership denied"},
      {entry("issue", "i-1", 0, matter_ref), "context entity ownership denied"},
      {entry("legal_proposition", "none", 0), "context entity ownership denied"},
      {entry("legal_proposition", "p-1", 11, matter_ref), "entity version reference is unsupported"},
      {entry("document_version", "v-1", 0), "immutable document version reference required"},
      {version_entry("v-1", kRef, 1), "immutable document version reference mismatch"},
      {entry("document_version", "v-1", 0, reference("v-2", "immutable_document_version", kRef)),
       "immutable document version reference mismatch"},
      {entry("document_version", "v-1", 0, reference("v-1", "document_extraction_generation", kRef)),
       "immutable document version reference mismatch"},
      {version_entry("v-1", "sha256:" + std::string(63, 'a') + "A"), "immutable document version reference mismatch"},
      {version_entry("v-1", kHash), "immutable document version reference mismatch"},
      {version_entry("v-none", kRef), "document version ownership denied"},
      {version_entry("v-gone", "sha256:" + hex_of("gone")), "document version ownership denied"},
      {version_entry("v-draft", "sha256:" + hex_of("draft")), "document version ownership denied"},
      {version_entry("v-1", digest_of("other")), "immutable document version hash mismatch"},
      {entry("extraction_generation", "gen-v-1", 4), "extraction generation reference required"},
      {entry("extraction_generation", "gen-v-1", 4, reference("gen-v-2", "document_extraction_generation", kDone)),
       "extraction generation reference mismatch"},
      {entry("extraction_generation", "gen-v-1", 4, reference("gen-v-1", "immutable_document_version", kDone)),
       "extraction generation reference mismatch"},
      {generation_entry("gen-v-1", "done"), "extraction generation reference mismatch"},
      {generation_entry("gen-none", kDone), "extraction generation ownership denied"},
      {generation_entry("gen-v-arch", digest_of("done-v-arch")), "extraction generation ownership denied"},
      {generation_entry("gen-v-gone", digest_of("done-v-gone")), "extraction generation ownership denied"},
      {generation_entry("gen-v-1", digest_of("other")), "extraction generation digest mismatch"},
  };
  // The valid matter entry in front shows that one refused entry fails the whole list: the answer
  // is the message alone, with nothing of the first entry.
  for (const auto& c : cases) {
    EXPECT_EQ(w.answer(Json::array({entry("matter", "m-1", 0), c.entry})), c.message) << c.entry.dump();
  }
  // Here the entry names the same id as the matter asked for, so the ownership mismatch cannot
  // arise and the refusal is for the matter itself.
  EXPECT_EQ(w.answer(Json::array({entry("matter", "nobody", 0)}), "nobody"), "matter ownership denied");
}

TEST(InputRevisionResolution, AnswersTheCurrentStateInTheGivenOrder) {
  Resolution w;
  EXPECT_EQ(w.answer(Json::array()), "[]");
  // The revisions named for the matter's entries are out of date on purpose: 3 and 9 are both
  // answered with 5. The repeated issue is answered twice, so each input keeps its place in the
  // answer, and an entry may come in array form. A superseded version and its generation still
  // resolve, unlike the tombstoned ones of the refusal test.
  const Json revisions = Json::array({
      entry("matter", "m-1", 3),
      entry("issue", "i-1", 0),
      entry("issue", "i-1", 0),
      Json::array({"chronology", "ch-1", 1, nullptr}),
      entry("matter_claim", "c-1", 9),
      entry("document", "d-arch", 0),  // the document's lifecycle is not consulted
      entry("legal_proposition", "p-1", 0),
      version_entry("v-old", "sha256:" + hex_of("old")),
      entry("document_version", "v-1", 0, reference("v-1", "immutable_document_version", kRef)),
      generation_entry("gen-v-1", kDone, 2),
      generation_entry("gen-v-old", digest_of("done-v-old"), 0),
  });
  // The whole text is compared, so member order counts too. A version or generation gives its
  // reference back with the digest in prefixed form, and v-1, named without a media type, gets
  // none.
  EXPECT_EQ(w.answer(revisions),
            R"([{"entityType":"matter","entityId":"m-1","revision":5},)"
            R"({"entityType":"issue","entityId":"i-1","revision":5},)"
            R"({"entityType":"issue","entityId":"i-1","revision":5},)"
            R"({"entityType":"chronology","entityId":"ch-1","revision":5},)"
            R"({"entityType":"matter_claim","entityId":"c-1","revision":5},)"
            R"({"entityType":"document","entityId":"d-arch","revision":5},)"
            R"({"entityType":"legal_proposition","entityId":"p-1","revision":11},)"
            R"({"entityType":"document_version","entityId":"v-old","revision":0,"versionReference":{"referenceId":"v-old",)"
            R"("kind":"immutable_document_version","digest":"sha256:)" + hex_of("old") + R"(","mediaType":"text/plain"}},)"
            R"({"entityType":"document_version","entityId":"v-1","revision":0,"versionReference":{"referenceId":"v-1",)"
            R"("kind":"immutable_document_version","digest":")" + kRef + R"("}},)"
            R"({"entityType":"extraction_generation","entityId":"gen-v-1","revision":4,"versionReference":{)"
            R"("referenceId":"gen-v-1","kind":"document_extraction_generation","digest":")" + kDone +
            R"(","mediaType":"application/json"}},)"
            R"({"entityType":"extraction_generation","entityId":"gen-v-old","revision":4,"versionReference":{)"
            R"("referenceId":"gen-v-old","kind":"document_extraction_generation","digest":")" + digest_of("done-v-old") +
            R"(","mediaType":"application/json"}}])");
}

// The matter's revision, which every entry of the matter answers, is read once for the whole list.
TEST(InputRevisionResolution, TheMattersRevisionIsReadOnceForAList) {
  Resolution w;
  db::Connection* connection = nullptr;
  w.on_connection([&](db::Connection& c) { connection = &c; });
  // Counts the statements matched by domain_revisions that start while one list is resolved. A
  // refusal could also give equal counts, so the answer is checked to be an array.
  const auto revision_reads = [&](const Json& revisions) {
    testing_support::StatementStarts starts(*connection, "domain_revisions");
    const std::string answered = w.answer(revisions);
    EXPECT_EQ(answered.front(), '[') << answered;
    return starts.count();
  };
  const Json one = Json::array({entry("issue", "i-1", 0)});
  const Json many = Json::array({entry("matter", "m-1", 0), entry("issue", "i-1", 0), entry("document", "d-1", 0),
                                 entry("matter_claim", "c-1", 0), entry("chronology", "ch-1", 0)});
  // Five entries against one: a read for each entry would make the first count larger. Comparing
  // the two counts leaves open how many reads a single resolution takes.
  EXPECT_EQ(revision_reads(many), revision_reads(one));
}

TEST(InputRevisionResolution, NoMoreThanARunCanNameAreResolvedAtOnce) {
  Resolution w;
  Json most = Json::array();
  // Repeats are allowed, so one valid entry can fill the list exactly up to the limit.
  for (std::size_t i = 0; i < kMaxResolvedInputRevisions; ++i) most.push_back(entry("matter", "m-1", 0));
  auto resolved = w.resolve("m-1", most);
  ASSERT_TRUE(resolved.ok()) << resolved.error();
  EXPECT_EQ(resolved.value().size(), kMaxResolvedInputRevisions);
  Json more = most;
  more.push_back(entry("matter", "m-1", 0));
  // One entry over, 3074 in all, fails the whole list. The prefix marks a refusal at the reading
  // of the list; the direct call below gives the same text without it.
  EXPECT_EQ(w.answer(more), "reading: at most 3073 input revisions are resolved at once");
  // Called without the reader, the function refuses as well.
  const std::vector<InputRevision> list(kMaxResolvedInputRevisions + 1,
                                                           read_input_revisions(Json::array({entry("matter", "m-1", 0)})).value()[0]);
  auto refused = resolve_local_input_revisions(w.state, w.store, "main", w.folder, "m-1", list);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().details.value("message", std::string()), "at most 3073 input revisions are resolved at once");
}

// Feeds the manifest of an assembled context back into the resolver. While the matter stands still
// the entries come back equal, which lets a later difference mean that something moved.
TEST(InputRevisionResolution, TheAssemblersEntriesStayUntilTheMatterMoves) {
  Resolution w;
  w.add_span("v-1", 0, 1, "text");
  // The issue is selected at 5, the matter's revision set in the fixture, since an issue is
  // answered at its matter's revision.
  auto assembled = w.assemble(request("m-1", Json::array({page_selection("v-1", kRef, 1, 1)}),
                                      Json::array({entity_selection("issue", "i-1", 5)})));
  ASSERT_TRUE(assembled.ok()) << assembled.error();
  const Json revisions = assembled.value()["manifest"]["inputRevisions"];
  auto same = w.resolve("m-1", revisions);
  ASSERT_TRUE(same.ok()) << same.error();
  ASSERT_EQ(same.value().size(), revisions.size());
  // Parsing the dumps as nlohmann::json, which sorts its keys, leaves the order of members out of
  // the comparison.
  for (std::size_t i = 0; i < revisions.size(); ++i) {  // the same members, in declaration order
    EXPECT_EQ(nlohmann::json::parse(same.value()[i].dump()), nlohmann::json::parse(revisions[i].dump()))
        << revisions[i].dump();
  }

  auto added = w.send(chronology_add("chronologyAdd-1", "m-1", "ch-2", 5));
  ASSERT_TRUE(added.ok());
  // The old list is resolved again unchanged. It is not refused for its outdated revisions; the
  // change is found by comparing.
  auto moved = w.resolve("m-1", revisions);
  ASSERT_TRUE(moved.ok()) << moved.error();
  std::string changed;
  // Entries whose revision is unchanged add nothing, so the string proves both which ones moved
  // and that no other did. The issue and the document go from 5 to 6 with the matter because they
  // answer its revision.
  for (std::size_t i = 0; i < revisions.size(); ++i) {
    if (moved.value()[i]["revision"] != revisions[i]["revision"]) {
      changed += revisions[i]["entityType"].get<std::string>() + "=" + moved.value()[i]["revision"].dump() + " ";
    }
  }
  EXPECT_EQ(changed, "document=6 issue=6 matter=6 ");
}

}  // namespace
}  // namespace tessaron::context_assembler
