// The assembly on a real workspace: what it answers, every refusal in its order, the budget's edges, the
// digests, and the two texts of a broken lock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fstream>
#include <sstream>

#include "common/canonical_json.h"
#include "common/json_reader.h"
#include "context_assembler/context_reads.h"
#include "context_assembler/context_workspace.h"

namespace tessaron::context_assembler {
namespace {

using namespace testing;

// The row of v-1 holds this bare hex, while requests name it through kRef1 with the prefix. Each
// accepted request on v-1 therefore also shows that the bare stored form matches the prefixed one.
const std::string kHash1 = hex_of("bytes of v-1");       // stored bare
const std::string kRef1 = "sha256:" + kHash1;
const std::string kRef2 = digest_of("bytes of v-2");      // stored with the prefix
// Must use the same seed as the default completion in add_version, "done-" plus the version id.
// Were the two to drift apart, the exact selections on v-1 would answer a generation mismatch
// instead of their spans.
const std::string kDone1 = digest_of("done-v-1");

// Matter m-1 (and m-2) with:
//   v-1 (4 pages): page 1 ordinals 0 1, page 2 ordinals 2 3 4, page 3 empty, page 4 ordinals 5..9
//   v-2 (1 page, hash stored with its prefix): ordinal 0 "abc"
//   issues i-1 (no description) and i-2, claim c-1, proposition p-1 at revision 5, chronology ch-1;
//   in m-2 the issue i-9.
struct Assembly : ContextWorkspace {
  // Rows go in from parent to child: matter, document, version, then spans. add_span copies the
  // matter, document and hash from the stored version, so the version has to be there first.
  Assembly() {
    add_matter("m-1");
    add_matter("m-2");
    add_document("m-1", "d-1");
    add_version({.id = "v-1", .document = "d-1", .stored_hash = kHash1});
    // The index is the ordinal and the value its page, so ordinal 4 lies on page 2 and ordinal 5
    // on page 4. No entry is 3, which leaves page 3 without text although the version counts 4
    // pages.
    const int pages[] = {1, 1, 2, 2, 2, 4, 4, 4, 4, 4};
    for (int ordinal = 0; ordinal < 10; ++ordinal) add_span("v-1", ordinal, pages[ordinal], "span " + std::to_string(ordinal));
    add_document("m-1", "d-2");
    // One page with the single span "abc" makes the smallest page item of the fixture, 3 bytes
    // long, which the budget tests use as the candidate that still fits.
    add_version({.id = "v-2", .document = "d-2", .stored_hash = kRef2, .page_count = 1});
    add_span("v-2", 0, 1, "abc");
    // Only the proposition is given a revision of its own, 5. The issues, the claim and the
    // chronology entry are written without one, and requests name them at the revision of their
    // matter, which starts at 0.
    sql("INSERT INTO issues (id, matter_id, title, description) VALUES ('i-1', 'm-1', 'Limitation', ''), "
        "('i-2', 'm-1', 'Notice', 'Was notice served?'), ('i-9', 'm-2', 'Other', '');"
        "INSERT INTO matter_claims (id, matter_id, text, classification) VALUES ('c-1', 'm-1', 'abc', 'admitted');"
        "INSERT INTO legal_propositions (id, matter_id, text, revision) VALUES ('p-1', 'm-1', 'Section 5', 5);"
        "INSERT INTO chronology (id, matter_id, event_date, event_description) "
        "VALUES ('ch-1', 'm-1', '2026-01-02', 'Hearing');");
  }
  // Turns success into "ok", so that accepted and refused requests are compared as plain strings.
  // A request that fails while being read comes back with the "reading: " prefix of assemble and
  // cannot pass for a refusal by the command.
  std::string error(const Json& request) {
    auto answer = assemble(request);
    return answer ? "ok" : answer.error();
  }
};

// Starts from an explicit array and appends, so one selection gives a list of one and no selection
// gives an empty list. Entity selections are collected with it too.
Json docs(std::initializer_list<Json> list) {
  Json array = Json::array();
  for (const Json& element : list) array.push_back(element);
  return array;
}

// Items come out sorted by itemId, not in the order of the request: the exact span 5 precedes 9
// though the request names 9 first, and v-2's pages precede both. The payload must follow the same
// order, because an item and its content are matched by position here.
TEST(ContextAssembly, AnswersItemsPayloadRevisionsAndDigestsInOrder) {
  Assembly w;
  // Spans 5 and 9 are asked for twice, inside pages 2-4 and as exact spans. Both forms stay in the
  // answer, since an item is compared by its whole content and the page item's content is the
  // longer joined text.
  const Json req = request("m-1",
                           docs({page_selection("v-1", kRef1, 2, 4),
                                 exact_selection("v-1", kRef1, 4, 4, {9, 5}, "gen-v-1", kDone1),
                                 page_selection("v-2", kRef2, 1, 1)}),
                           docs({entity_selection("issue", "i-2", 0), entity_selection("legal_proposition", "p-1", 5),
                                 entity_selection("chronology", "ch-1", 0, "web")}));
  auto answer = w.assemble(req);
  ASSERT_TRUE(answer.ok()) << answer.error();
  const Json& result = answer.value();
  const Json& manifest = result["manifest"];

  // The ids come from the manifest and the contents from the payload. Comparing both lists against
  // literals in one order ties the two halves of the answer together.
  std::vector<std::string> ids, contents;
  for (const Json& item : manifest["items"]) ids.push_back(item["itemId"]);
  for (const Json& item : result["payload"]["items"]) contents.push_back(item["content"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"document-version:v-1#pages=2-4", "document-version:v-2#pages=1-1",
                                           "entity:chronology:ch-1@0", "entity:issue:i-2@0",
                                           "entity:legal_proposition:p-1@5", "gen-v-1:5", "gen-v-1:9"}));
  // Page 3 has no spans and adds nothing; an issue is its title and description; a chronology entry its date.
  EXPECT_EQ(contents, (std::vector<std::string>{"span 2\nspan 3\nspan 4\nspan 5\nspan 6\nspan 7\nspan 8\nspan 9", "abc",
                                                "2026-01-02\nHearing", "Notice\nWas notice served?", "Section 5",
                                                "span 5", "span 9"}));
  // This is the digest of the JSON string "abc" with its quotes, the value that jcs_digest gives
  // for it in a later test. Page items are hashed in canonical JSON form, unlike the exact spans
  // below, whose digest covers the bare bytes.
  EXPECT_EQ(manifest["items"][1]["digest"], "sha256:6cc43f858fbb763301637b5af970e2a46b46f461f27e5a0f41e009c59b827b25");
  // An exact span's item carries the digest of its bytes, the extraction hash of its span listing.
  EXPECT_EQ(manifest["items"][5]["digest"], digest_of("span 5"));
  EXPECT_EQ(manifest["items"][6]["digest"], digest_of("span 9"));
  // Pages 2-4 join eight spans of 6 characters with 7 newlines, 48 + 7 = 55. A quarter of that is
  // 13.75, and the estimate is the next whole number.
  EXPECT_EQ(manifest["items"][0]["tokenEstimate"], 14);  // 55 characters
  // An entity keeps the source domain its caller gave, here "web". The same label on a document
  // selection is refused, as the refusal cases show.
  EXPECT_EQ(manifest["items"][2]["policy"]["sourceDomain"], "web");

  // Collects the complete key list, so a field added to the manifest or dropped from it fails the
  // test, and not just a changed value.
  std::vector<std::string> names;
  for (const auto& [name, value] : manifest.items()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"conflicts", "desktopRequestId", "inputRevisions", "items",
                                             "manifestDigest", "manifestVersion", "matterReference", "omissions",
                                             "payloadDigest", "protocolVersion", "runId"}));
  // The vector is used again for the outer object; without the clear the manifest's names would
  // still stand in front.
  names.clear();
  for (const auto& [name, value] : result.items()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"conflicts", "manifest", "omissions", "payload"}));
  // The first 11 characters are the brace, the quoted key, the colon and the opening quote of the
  // value. They show that an item's keys are written in sorted order, beginning with "digest".
  EXPECT_EQ(manifest["items"][0].dump().substr(0, 11), R"({"digest":")");

  const std::string r1 = R"({"entityId":"d-1","entityType":"document","revision":0})";
  // Entries are sorted by entityType and then by entityId, and v-1 is listed once although two
  // selections use it. The version's digest is the prefixed form even where the row stores the
  // bare one, the mediaType is text/plain although the row says application/pdf, and the
  // generation's revision is the extraction_revision of the row, 4. The matter has an entry of its
  // own without being selected.
  EXPECT_EQ(manifest["inputRevisions"].dump(),
            R"([{"entityId":"ch-1","entityType":"chronology","revision":0},)" + r1 +
                R"(,{"entityId":"d-2","entityType":"document","revision":0},)"
            R"({"entityId":"v-1","entityType":"document_version","revision":0,"versionReference":{"digest":")" + kRef1 +
                R"(","kind":"immutable_document_version","mediaType":"text/plain","referenceId":"v-1"}},)"
                R"({"entityId":"v-2","entityType":"document_version","revision":0,"versionReference":{"digest":")" +
                kRef2 +
                R"(","kind":"immutable_document_version","mediaType":"text/plain","referenceId":"v-2"}},)"
                R"({"entityId":"gen-v-1","entityType":"extraction_generation","revision":4,"versionReference":{"digest":")" +
                kDone1 +
                R"(","kind":"document_extraction_generation","mediaType":"application/json","referenceId":"gen-v-1"}},)"
                R"({"entityId":"gen-v-2","entityType":"extraction_generation","revision":4,"versionReference":{"digest":")" +
                digest_of("done-v-2") +
                R"(","kind":"document_extraction_generation","mediaType":"application/json","referenceId":"gen-v-2"}},)"
                R"({"entityId":"i-2","entityType":"issue","revision":0},)"
                R"({"entityId":"p-1","entityType":"legal_proposition","revision":5},)"
                R"({"entityId":"m-1","entityType":"matter","revision":0}])");

  // Both digests recomputed from the answer; the copies at the top equal the manifest's.
  Json without = manifest;
  // The manifest cannot contain a digest of itself, so the field is taken out before hashing. This
  // is done on a copy, because the manifest is still compared below.
  without.erase("manifestDigest");
  EXPECT_EQ(jcs_digest(without).value(), manifest["manifestDigest"]);
  // The payload is hashed whole, and its digest stands inside the manifest. The manifest's digest
  // therefore covers the payload's content as well.
  EXPECT_EQ(jcs_digest(result["payload"]).value(), manifest["payloadDigest"]);
  EXPECT_EQ(result["omissions"], manifest["omissions"]);
  EXPECT_EQ(result["conflicts"], manifest["conflicts"]);
  // The same request again: the same bytes.
  EXPECT_EQ(w.assemble(req).value().dump(), result.dump());
}

// Where a request has two faults, the expected message tells which check runs first: a wrong
// protocolVersion wins over bad limits, and a bad document over a bad entity. Moving a check in
// the assembler can change these answers even when each check still works.
TEST(ContextAssembly, RefusalsComeInTheOrderOfTheSteps) {
  Assembly w;
  w.add_document("m-1", "d-s");
  // The row claims one page, but a second span is put on page 2. Pages 1-2 thus have text and fail
  // only on the page count, while page 3 has no text and is refused for that before the page count
  // is looked at.
  w.add_version({.id = "v-short", .document = "d-s", .stored_hash = hex_of("short"), .page_count = 1});
  w.add_span("v-short", 0, 1, "one");
  w.add_span("v-short", 1, 2, "beyond");
  // Numbers the versions made below, so that each case gets a version and a document of its own
  // and no row clashes with another.
  int n = 0;
  // Stores a version with one deviation and returns an otherwise correct selection of its page 1.
  // Id, document and hash of the given row are overwritten, so a case sets only the field it is
  // about; the first call, for example, makes v-x1 in d-x1.
  const auto version = [&](VersionRow row, const std::string& document_lifecycle = "active",
                           const std::string& matter = "m-1") {
    const std::string id = "v-x" + std::to_string(++n);
    w.add_document(matter, "d-x" + std::to_string(n), document_lifecycle);
    row.id = id;
    row.document = "d-x" + std::to_string(n);
    row.stored_hash = hex_of(id);
    w.add_version(row);
    // Gives page 1 some text, so that the refusal comes from the row's deviating field and cannot
    // be the one for an empty page.
    w.add_span(id, 0, 1, "text");
    return page_selection(id, "sha256:" + hex_of(id), 1, 1);
  };
  const Json page = page_selection("v-1", kRef1, 1, 1);
  // Takes the selection by value, so page and exact stay unchanged for the other cases. Calls can
  // be nested to change two fields, as for the page range 3 to 2.
  const auto with = [](Json selection, const char* name, Json value) {
    selection[name] = std::move(value);
    return selection;
  };
  Json uppercase = page;
  // The length is right, 63 + 1 = 64 digits, and so is the prefix. Only the capital letter is left
  // as a reason to refuse it.
  uppercase["sourceHash"] = "sha256:" + std::string(63, 'a') + "A";
  // A correct selection across two pages, ordinal 1 on page 1 and ordinal 2 on page 2. The cases
  // derived from it break one thing at a time, and unchanged it gets as far as the token budget.
  const Json exact = exact_selection("v-1", kRef1, 1, 2, {1, 2}, "gen-v-1", kDone1);
  Json bad_anchor = exact;
  // Still two anchors for two ordinals, so the alignment check passes. The first names the right
  // ordinal under another generation, which only the comparison of the anchors themselves can
  // find.
  bad_anchor["anchorIds"] = {"gen-v-2:1", "gen-v-1:2"};

  // The limit cases mark the accepted ranges from outside: at most 1024 items, 1 to 10,000,000
  // bytes, 1 to 2,500,000 tokens, and minItems no greater than maxItems, so 6 of 5 is refused.
  // Zero items is allowed. The calls to version write their rows while this table is being built,
  // so all of them are stored before the first request runs.
  const struct {
    Json request;
    std::string message;
  } cases[] = {
      {with(request("m-1"), "protocolVersion", 2), "protocolVersion must be 1"},
      {with(with(request("m-1"), "protocolVersion", 2), "limits", limits(1025)), "protocolVersion must be 1"},
      {with(request("m-1"), "limits", limits(1025)), "context limits are invalid"},
      {with(request("m-1"), "limits", limits(5, 100, 100, 6)), "context limits are invalid"},
      {with(request("m-1"), "limits", limits(5, 0)), "context limits are invalid"},
      {with(request("m-1"), "limits", limits(5, 10'000'001)), "context limits are invalid"},
      {with(request("m-1"), "limits", limits(5, 100, 0)), "context limits are invalid"},
      {with(request("m-1"), "limits", limits(5, 100, 2'500'001)), "context limits are invalid"},
      {request("nobody"), "matter ownership denied"},
      {request("m-1", docs({with(page, "policy", labels("web"))})), "local document source domain must be matter_document"},
      {request("m-1", docs({with(page, "policy", with(labels(), "policyApproved", false))})),
       "caller policy labels are invalid"},
      {request("m-1", docs({uppercase})), "document page/hash reference is invalid"},
      {request("m-1", docs({with(page, "sourceHash", kHash1)})), "document page/hash reference is invalid"},
      {request("m-1", docs({with(page, "startPage", 0)})), "document page/hash reference is invalid"},
      {request("m-1", docs({with(with(page, "startPage", 3), "endPage", 2)})), "document page/hash reference is invalid"},
      {request("m-1", docs({with(page, "spanOrdinals", Json::array({1}))})),
       "exact span ordinals and anchor ids must be non-empty and aligned"},
      {request("m-1", docs({with(exact, "anchorIds", Json::array({"gen-v-1:1"}))})),
       "exact span ordinals and anchor ids must be non-empty and aligned"},
      {request("m-1", docs({with(with(exact, "anchorIds", Json::array()), "spanOrdinals", Json::array())})),
       "exact span ordinals and anchor ids must be non-empty and aligned"},
      {request("m-1", docs({with(page, "extractionGenerationId", "gen-v-1")})),
       "exact span ordinals and anchor ids must be non-empty and aligned"},
      {request("m-1", docs({page_selection("v-none", kRef1, 1, 1)})), "document version ownership denied"},
      {request("m-1", docs({version({.lifecycle = "tombstoned"})})), "document version ownership denied"},
      {request("m-1", docs({version({.lifecycle = "archived"})})), "document version ownership denied"},
      {request("m-1", docs({version({}, "archived")})), "document version ownership denied"},
      {request("m-1", docs({version({}, "tombstoned")})), "document version ownership denied"},
      {request("m-1", docs({version({.extraction = "pending"})})), "document version ownership denied"},
      {request("m-1", docs({version({.extraction = "running"})})), "document version ownership denied"},
      {request("m-1", docs({version({.extraction = "failed"})})), "document version ownership denied"},
      {request("m-1", docs({version({.extraction = "cancelled"})})), "document version ownership denied"},
      {request("m-1", docs({version({.extraction = "unsupported"})})), "document version ownership denied"},
      {request("m-1", docs({version({.extraction = "needs_ocr"})})), "document version ownership denied"},
      {request("m-1", docs({version({.needs_ocr = 1})})), "document version ownership denied"},
      {request("m-1", docs({version({}, "active", "m-2")})), "document version ownership denied"},
      {request("m-1", docs({version({.finalized = false})})), "document version is mutable"},
      {request("m-1", docs({version({.page_count = std::nullopt})})), "document page count unavailable"},
      {request("m-1", docs({page_selection("v-1", kRef1, 3, 3)})), "authorised page span has no extracted content"},
      {request("m-1", docs({exact_selection("v-1", kRef1, 3, 3, {4}, "gen-v-1", kDone1)})),
       "authorised page span has no extracted content"},
      {request("m-1", docs({version({.no_generation = true})})), "document extraction generation unavailable"},
      {request("m-1", docs({version({.no_completion = true})})), "document extraction completion unavailable"},
      {request("m-1", docs({page_selection("v-1", kRef2, 1, 1)})), "document version hash mismatch"},
      {request("m-1", docs({page_selection("v-short", "sha256:" + hex_of("short"), 1, 2)})),
       "document page span is outside immutable version"},
      {request("m-1", docs({page_selection("v-short", "sha256:" + hex_of("short"), 3, 3)})),
       "authorised page span has no extracted content"},
      {request("m-1", docs({with(exact, "extractionGenerationId", "gen-v-2")})), "document extraction generation mismatch"},
      {request("m-1", docs({with(exact, "extractionCompletionDigest", digest_of("other"))})),
       "document extraction generation mismatch"},
      {request("m-1", docs({with(exact, "extractionCompletionDigest", nullptr)})), "document extraction generation mismatch"},
      {request("m-1", docs({exact_selection("v-1", kRef1, 2, 2, {4, 4}, "gen-v-1", kDone1)})),
       "exact span selection contains missing, duplicate, or extra ordinals"},
      {request("m-1", docs({exact_selection("v-1", kRef1, 2, 2, {0}, "gen-v-1", kDone1)})),  // page 1, outside
       "exact span selection contains missing, duplicate, or extra ordinals"},
      {request("m-1", docs({exact_selection("v-1", kRef1, 2, 2, {99}, "gen-v-1", kDone1)})),
       "exact span selection contains missing, duplicate, or extra ordinals"},
      {request("m-1", docs({bad_anchor})), "exact span anchor mismatch"},
      {request("m-1", {}, docs({entity_selection("evidence", "e-1", 0)})), "unsupported entity reference"},
      {request("m-1", {}, docs({entity_selection("Issue", "i-1", 0)})), "unsupported entity reference"},
      {request("m-1", {}, docs({with(entity_selection("issue", "i-1", 0), "policy", labels("elsewhere"))})),
       "caller policy labels are invalid"},
      {request("m-1", {}, docs({entity_selection("issue", "i-9", 0)})), "context entity ownership denied"},
      {request("m-1", {}, docs({entity_selection("matter_claim", "none", 0)})), "context entity ownership denied"},
      {request("m-1", {}, docs({entity_selection("issue", "i-1", 1)})), "context entity revision mismatch"},
      {request("m-1", {}, docs({entity_selection("legal_proposition", "p-1", 0)})), "context entity revision mismatch"},
      // A bad entity fails only after every document selection was read.
      {request("m-1", docs({page_selection("v-1", kRef2, 1, 1)}), docs({entity_selection("evidence", "e", 0)})),
       "document version hash mismatch"},
      {request("m-1", docs({page}), {}, limits(0, 100, 100, 0)), "context item/byte bound exceeded"},
      {request("m-1", docs({page}), {}, limits(5, 5, 100, 0)), "context item/byte bound exceeded"},
      // The item bound is tested before the token bound.
      {request("m-1", docs({page_selection("v-2", kRef2, 1, 1)}), docs({entity_selection("issue", "i-2", 0)}),
               limits(1, 100, 1, 0)),
       "context item/byte bound exceeded"},
      {request("m-1", docs({exact}), {}, limits(5, 100, 1, 0)), "exact_span_budget_omission"},
      {request("m-1", docs({page}), {}, limits(5, 100, 1, 1)), "minimum context selection was not met"},
      {request("m-1", {}, docs({entity_selection("matter_claim", "c-1", 0)}), limits(5, 100, 100, 2)),
       "minimum context selection was not met"},
  };
  // Page 1 of v-1 is "span 0", a newline and "span 1", 13 bytes, so it breaks a byte bound of 5
  // and, at 4 tokens, a token bound of 1. Passing the item or byte bound refuses the whole
  // request. Passing the token bound only omits a page item, which then fails through minItems,
  // but for an exact span it is a refusal at once.
  for (const auto& c : cases) EXPECT_EQ(w.error(c.request), c.message) << c.request.dump();
}

// Covers the accepted requests in which something is left out: which items remain, the reason
// given for each omission, and whose revisions are still reported.
TEST(ContextAssembly, DuplicatesBudgetsAndTheMatterEntry) {
  Assembly w;
  const Json page12 = page_selection("v-1", kRef1, 1, 2);
  // Writes an answer as item ids, omissions and revision types, parted by bars. An id is followed
  // by a space and the other entries are preceded by one, so an empty selection reads "| |
  // matter". A refusal yields its message instead, which then shows up in the comparison.
  const auto summary = [&](const Json& req) {
    auto answer = w.assemble(req);
    if (!answer) return answer.error();
    const Json& m = answer.value()["manifest"];
    std::string text;
    for (const Json& item : m["items"]) text += item["itemId"].get<std::string>() + " ";
    text += "|";
    for (const Json& o : m["omissions"]) text += " " + o["itemId"].get<std::string>() + "=" + o["reason"].get<std::string>();
    text += " |";
    for (const Json& r : m["inputRevisions"]) text += " " + r["entityType"].get<std::string>();
    return text;
  };
  // Pages 1-2 hold 34 characters, 9 tokens, and so exceed a bound of 3. Neither copy is included,
  // so the second has nothing to duplicate and both are token omissions. Pages 1-4 hold 69
  // characters, 18 tokens, against a bound of 2, and "abc" with 1 token still fits after them.
  // Omitted items bring in no revisions: in that case only the records of v-2 and the matter are
  // reported.
  const struct {
    Json request;
    std::string summary;
  } cases[] = {
      {request("m-1", docs({page12, page12})),
       "document-version:v-1#pages=1-2 | document-version:v-1#pages=1-2=duplicate_digest | document document_version "
       "extraction_generation matter"},
      {request("m-1", {}, docs({entity_selection("issue", "i-1", 0), entity_selection("issue", "i-1", 0)})),
       "entity:issue:i-1@0 | entity:issue:i-1@0=duplicate_digest | issue matter"},
      {request("m-1", docs({page12, page_selection("v-1", kRef1, 2, 4)})),
       "document-version:v-1#pages=1-2 document-version:v-1#pages=2-4 | | document document_version "
       "extraction_generation matter"},
      {request("m-1", {}, {}, limits(0, 1, 1, 0)), "| | matter"},
      {request("m-1", {}, docs({entity_selection("matter_claim", "c-1", 0)}), limits(1, 10'000'000, 2'500'000, 1)),
       "entity:matter_claim:c-1@0 | | matter matter_claim"},
      // A duplicate after the item bound is still an omission; two over the token bound are two omissions.
      {request("m-1", docs({page12, page12}), {}, limits(1)),
       "document-version:v-1#pages=1-2 | document-version:v-1#pages=1-2=duplicate_digest | document document_version "
       "extraction_generation matter"},
      {request("m-1", docs({page12, page12}), {}, limits(5, 1000, 3)),
       "| document-version:v-1#pages=1-2=token_budget document-version:v-1#pages=1-2=token_budget | matter"},
      // The token bound is no cut-off: the smaller candidate after the big one is included.
      {request("m-1", docs({page_selection("v-1", kRef1, 1, 4), page_selection("v-2", kRef2, 1, 1)}), {},
               limits(5, 1000, 2)),
       "document-version:v-2#pages=1-1 | document-version:v-1#pages=1-4=token_budget | document document_version "
       "extraction_generation matter"},
      {request("m-1", docs({exact_selection("v-1", kRef1, 4, 4, {9, 5}, "gen-v-1", kDone1)})),
       "gen-v-1:5 gen-v-1:9 | | document document_version extraction_generation matter"},
      // Either stored form of the hash is named by the prefixed one.
      {request("m-1", docs({page_selection("v-2", kRef2, 1, 1)})),
       "document-version:v-2#pages=1-1 | | document document_version extraction_generation matter"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(c.request), c.summary) << c.request.dump();
}

// An issue is held to the revision of its matter and a proposition to its own. Raising the
// matter's revision therefore makes a request for the issue stale although the issue's row was not
// touched.
TEST(ContextAssembly, AnIssueIsValidOnlyAtTheMattersRevision) {
  Assembly w;
  w.sql("UPDATE domain_revisions SET revision = 7 WHERE scope_id = 'm-1'");
  // Puts both kinds into one request: the issue at 7, the matter's new revision, and the
  // proposition at 5, its own.
  const Json req = request("m-1", {}, docs({entity_selection("issue", "i-1", 7),
                                            entity_selection("legal_proposition", "p-1", 5)}));
  EXPECT_EQ(w.error(req), "ok");
  w.sql("UPDATE domain_revisions SET revision = 8 WHERE scope_id = 'm-1'");
  EXPECT_EQ(w.error(req), "context entity revision mismatch");
  // The proposition alone is still accepted with the matter at 8, so the mismatch above can only
  // come from the issue.
  EXPECT_EQ(w.error(request("m-1", {}, docs({entity_selection("legal_proposition", "p-1", 5)}))), "ok");
}

TEST(ContextAssembly, ConflictsAreKeptAndTheLastIncludedDigestIsCompared) {
  // Candidates of one reference with differing contents: only the loop itself can meet them in one snapshot.
  const auto candidate = [](std::string id, std::string content, std::uint64_t tokens = 1) {
    CandidateContextItem item;
    item.item_id = std::move(id);
    // The same reference for all candidates is what makes differing contents a conflict. With
    // references of their own they would be unrelated items.
    item.reference_id = "ref";
    item.content = std::move(content);
    item.token_estimate = tokens;
    item.policy = std::make_shared<const std::string>("{}");
    return item;
  };
  // Item a is included, b differs from a and is included as well, c repeats b and is dropped as a
  // duplicate, and d differs from b but is too big to include.
  std::vector<CandidateContextItem> candidates = {candidate("a", "one"), candidate("b", "two"), candidate("c", "two"),
                                                  candidate("d", "three", 50)};
  // The token bound is 10. Items a and b use 2 of it, so the 50 tokens of d cannot fit, while the
  // other bounds are wide enough to stay out of play.
  auto looped = run_item_loop(candidates, Limits{10, 1000, 10, 0});
  ASSERT_TRUE(looped.ok()) << looped.error();
  const Json& conflicts = looped.value().conflicts;
  ASSERT_EQ(conflicts.size(), 2u);
  // A conflict names the item included before and then the newcomer, in that order.
  EXPECT_EQ(conflicts[0]["itemIds"], Json::array({"a", "b"}));
  // The partner of d is b, the last item included. The dropped c did not take that place, and a is
  // no longer compared.
  EXPECT_EQ(conflicts[1]["itemIds"], Json::array({"b", "d"}));
  // The conflict id is the hash of this plain text, the reference and both content digests with
  // the earlier one first. It goes through sha256_hex because jcs_digest would hash the text as a
  // quoted JSON string.
  const std::string text = "ref:" + jcs_digest(Json("one")).value() + ":" + jcs_digest(Json("two")).value();
  EXPECT_EQ(conflicts[0]["conflictId"], "sha256:" + sha256_hex(text));
  EXPECT_EQ(conflicts[0]["reason"], "same reference has conflicting content digests");
  // Item d appears here and among the conflicts too: a conflict is recorded even when the budget
  // then keeps the newcomer out.
  EXPECT_EQ(looped.value().omissions.dump(),
            R"([{"itemId":"c","reason":"duplicate_digest"},{"itemId":"d","reason":"token_budget"}])");
  EXPECT_EQ(looped.value().items.size(), 2u);
}

TEST(ContextAssembly, DigestsOfValuesWithoutCanonicalText) {
  EXPECT_EQ(jcs_digest(Json("abc")).value(), "sha256:6cc43f858fbb763301637b5af970e2a46b46f461f27e5a0f41e009c59b827b25");
  // The lone byte 0xff is not valid UTF-8, and integers from 2^53 = 9007199254740992 upwards, or
  // the same below zero, are refused because a double no longer holds each of them exactly. The
  // array shows that the check also reaches nested values.
  for (const Json& value : {Json(std::string("\xff")), Json((std::int64_t{1} << 53)), Json(-(std::int64_t{1} << 53)),
                            Json::array({Json(std::uint64_t{1} << 60)})}) {
    auto digest = jcs_digest(value);
    EXPECT_EQ(digest ? digest.value() : digest.error(), "context is not JCS serializable") << value.dump();
  }
  // 2^53 - 1 = 9007199254740991 is the largest integer accepted, which fixes the edge from the
  // other side.
  EXPECT_TRUE(jcs_digest(Json((std::int64_t{1} << 53) - 1)).ok());
}

// Both requests are empty and would otherwise be answered, so the broken lock is the only cause of
// the errors. Each command has to report it in its own words.
TEST(ContextCommands, ABrokenLockAnswersEachCommandsPersistenceText) {
  Assembly w;
  // Opened with the same state, store, name and folder that assemble and resolve pass to the
  // commands, so that the lock broken here is the one they meet.
  auto handle = open_workspace_connection(w.state, w.store, "main", w.folder);
  ASSERT_TRUE(handle.ok());
  handle.value()->break_lock_for_test();
  auto assembled = w.assemble(request("m-1"));
  EXPECT_EQ(assembled ? "ok" : assembled.error(), "context persistence error");
  auto resolved = w.resolve("m-1", Json::array());
  EXPECT_EQ(resolved ? "ok" : resolved.error(), "local revision persistence error");
}

// The shared vectors: requests on this fixture with their manifests and payloads, whose digests the web
// user interface's runtime client recomputes too.
TEST(ContextAssembly, AnswersTheSharedVectors) {
  // Binary mode keeps the bytes as stored, with no newline translation on Windows. A file that
  // cannot be opened leaves the text empty, which is not valid JSON and stops the test at the
  // assertion below.
  std::ifstream file(std::string(TESSARON_TESTDATA) + "/context-assembly-vectors.json", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  auto vectors = read_json(text.str());
  ASSERT_TRUE(vectors.ok()) << vectors.error();
  // One workspace serves all the cases. The expected manifests contain this fixture's ids, hashes
  // and revisions, so a change to the Assembly rows means that the vectors file has to change with
  // it.
  Assembly w;
  for (const Json& c : vectors.value()["cases"]) {
    auto answer = w.assemble(c["request"]);
    ASSERT_TRUE(answer.ok()) << answer.error();
    // Comparing the written text rather than the values also catches a difference in how a number
    // is written.
    EXPECT_EQ(answer.value()["manifest"].dump(), c["manifest"].dump()) << c["name"];
    EXPECT_EQ(answer.value()["payload"].dump(), c["payload"].dump()) << c["name"];
    // Works on the manifest from the file, not on the answer, and so proves that the vectors agree
    // with their own digests.
    Json without = c["manifest"];
    without.erase("manifestDigest");
    EXPECT_EQ(jcs_digest(without).value(), c["manifest"]["manifestDigest"]);
    EXPECT_EQ(jcs_digest(c["payload"]).value(), c["manifest"]["payloadDigest"]);
  }
}

}  // namespace
}  // namespace tessaron::context_assembler
