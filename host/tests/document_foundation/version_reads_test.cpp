/*
 * Checks the two read operations on document versions: the list of a document's versions and the
 * text preview of a single one. VersionWorkspace stores four versions in different states, and its
 * helpers turn an answer or an error into one string that tests can compare whole. Comparing the
 * dumped JSON also fixes the order of the keys. The pure functions parse_quality_report and
 * preview_text are tested without a database.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/sha256.h"
#include "document_foundation/document_reads_fixture.h"
#include "document_foundation/operations/preview.h"
#include "document_foundation/operations/version_list.h"

namespace tessaron {
namespace {

using document_reads_testing::ReadsWorkspace;

// Document d1 of matter m1 with versions 1 (extracted, a quality report that is not JSON), 2 (tombstoned,
// the previous one's successor), 3 (never extracted) and 4 (recorded without custody).
struct VersionWorkspace : ReadsWorkspace {
  VersionWorkspace() {
    add_matter("m1");
    add_document("m1", "d1", "Lease.pdf");
    add_version("d1", "v1", 1, sha256_hex("v1"), kCitable);
    add_version("d1", "v2", 2, sha256_hex("v2"));
    add_version("d1", "v3", 3, sha256_hex("v3"));
    add_version("d1", "v4", 4, std::nullopt);
    // The stored report is deliberately not JSON. The list has to answer {"invalid":true} for it
    // and still return the rest of the row.
    sql("UPDATE document_versions SET quality_report_json = 'not json', language = 'en', page_count = 2 WHERE id = 'v1'");
    sql("UPDATE document_versions SET lifecycle_state = 'tombstoned', predecessor_version_id = 'v1', "
        "quality_report_json = '{\"pages\":[1,2],\"ok\":true}' WHERE id = 'v2'");
  }

  // An error comes back as text with 'error: ' in front, so one comparison covers success and
  // failure alike.
  std::string versions(const std::string& document) {
    std::string text;
    on_connection([&](db::Connection& c) {
      auto list = list_document_versions(c, document);
      text = list ? document_version_records_json(list.value()).dump() : "error: " + list.error();
    });
    return text;
  }

  std::string preview(const std::string& version) {
    std::string text;
    on_connection([&](db::Connection& c) {
      auto answer = get_document_preview(c, version);
      text = answer ? document_version_preview_json(answer.value()).dump() : "error: " + answer.error();
    });
    return text;
  }
};

TEST(DocumentVersionListTest, EveryVersionInOrderWithNullsAndReports) {
  VersionWorkspace w;
  const Json list = Json::parse(w.versions("d1"));
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].dump(),
            R"({"id":"v1","documentId":"d1","versionNumber":1,"name":"v1.pdf","sizeBytes":10,"sourceHash":")" +
                sha256_hex("v1") +
                R"(","mimeType":"application/pdf","predecessorVersionId":null,"lifecycleState":"active",)"
                R"("extractionState":"complete","extractionQuality":"good","language":"en","pageCount":2,)"
                R"("qualityReport":{"invalid":true},"extractionGenerationId":"gen-v1","extractionVersion":"native-v1",)"
                R"("extractionCompletionDigest":"done-v1","extractionRevision":1,"createdAt":"2026-01-01 10:00:00"})");
  EXPECT_EQ(list[1]["lifecycleState"], "tombstoned");
  EXPECT_EQ(list[1]["predecessorVersionId"], "v1");
  EXPECT_EQ(list[1]["qualityReport"].dump(), R"({"pages":[1,2],"ok":true})");
  EXPECT_EQ(list[2].dump(),
            R"({"id":"v3","documentId":"d1","versionNumber":3,"name":"v3.pdf","sizeBytes":10,"sourceHash":")" +
                sha256_hex("v3") +
                R"(","mimeType":"application/pdf","predecessorVersionId":null,"lifecycleState":"active",)"
                R"("extractionState":"pending","extractionQuality":"pending","language":null,"pageCount":null,)"
                R"("qualityReport":{},"extractionGenerationId":null,"extractionVersion":null,)"
                R"("extractionCompletionDigest":null,"extractionRevision":0,"createdAt":"2026-01-03 10:00:00"})");
  // Not yet in custody: listed, with no hash.
  EXPECT_EQ(list[3]["id"], "v4");
  EXPECT_TRUE(list[3]["sourceHash"].is_null());
  // An unknown document gives an empty list and not an error, unlike the preview of an unknown
  // version.
  EXPECT_EQ(w.versions("unknown"), "[]");
}

TEST(DocumentVersionListTest, QualityReportOfStoredTexts) {
  // The word null is valid JSON and comes back as null. An empty text, a cut-off object and an
  // object with something after it all count as invalid.
  const struct {
    const char* stored;
    const char* report;
  } cases[] = {{"{}", "{}"}, {"[1]", "[1]"}, {"null", "null"}, {"", R"({"invalid":true})"},
               {"{\"a\":", R"({"invalid":true})"}, {"{} x", R"({"invalid":true})"}};
  for (const auto& c : cases) EXPECT_EQ(parse_quality_report(c.stored).dump(), c.report) << c.stored;
}

TEST(DocumentVersionListTest, ARowThatCannotBeReadFailsTheList) {
  VersionWorkspace w;
  // SQLite keeps a blob as it is even in a text column, so this row has the wrong type for
  // created_at. Column 18 counts from zero and fits the nineteenth field of the answer, createdAt.
  // One bad row fails the whole list instead of being left out.
  w.sql("UPDATE document_versions SET created_at = X'31' WHERE id = 'v3'");
  EXPECT_EQ(w.versions("d1"), "error: Column 18 holds BLOB where TEXT was expected");
}

TEST(DocumentPreviewTest, JoinsSpansUnderPageHeaders) {
  // On the same page a span with a paragraph number is set off by a blank line, and one without a
  // number by a single line break. The header is written at each change of page, so going from
  // page 1 to 2 and back gives '[Page 1]' twice. An empty span still gets its header.
  const struct {
    std::vector<PreviewSpan> spans;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{{1, 1, "A"}, {1, 2, "B"}, {1, std::nullopt, "C"}, {2, 1, "D"}}, "[Page 1]\nA\n\nB\nC\n\n[Page 2]\nD"},
      {{{1, std::nullopt, "A"}, {2, std::nullopt, "B"}, {1, std::nullopt, "C"}},
       "[Page 1]\nA\n\n[Page 2]\nB\n\n[Page 1]\nC"},
      {{{7, std::nullopt, ""}}, "[Page 7]\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(preview_text(c.spans), c.text);
}

// A search hit names a span by page and paragraph; its anchor says where that span stands in the text, in the
// UTF-16 code units the page counts (a character beyond the first plane takes two, "§" one).
TEST(DocumentPreviewTest, AnchorsEachSpanInUtf16Units) {
  const std::vector<PreviewSpan> spans = {{1, 1, "\u00a7 14"}, {1, 2, "\U0001F4C4 x"}, {2, std::nullopt, "ab"}, {2, std::nullopt, ""}};
  std::vector<PreviewAnchor> anchors;
  // '[Page 1]' and its line break take 9 units, so the first span runs from 9 to 13. Two line
  // breaks lead to 15, and the emoji's two units plus ' x' end at 19. The second header with its
  // breaks takes 11, giving 30 to 32 for 'ab', and after one more break the empty span starts and
  // ends at 33.
  const std::string text = preview_text(spans, &anchors);
  ASSERT_EQ(text, "[Page 1]\n\u00a7 14\n\n\U0001F4C4 x\n\n[Page 2]\nab\n");
  const struct {
    std::int64_t page;
    std::optional<std::int64_t> paragraph;
    std::size_t start, end;
  } expected[] = {{1, 1, 9, 13}, {1, 2, 15, 19}, {2, std::nullopt, 30, 32}, {2, std::nullopt, 33, 33}};
  ASSERT_EQ(anchors.size(), std::size(expected));
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    EXPECT_EQ(anchors[i].page, expected[i].page) << i;
    EXPECT_EQ(anchors[i].paragraph, expected[i].paragraph) << i;
    EXPECT_EQ(anchors[i].start, expected[i].start) << i;
    EXPECT_EQ(anchors[i].end, expected[i].end) << i;
  }
}

TEST(DocumentPreviewTest, PreviewsStoredVersions) {
  VersionWorkspace w;
  w.add_span("m1", "d1", "v1", 0, 1, 1, sha256_hex("v1"), "one", 0, 3);
  w.add_span("m1", "d1", "v1", 1, 2, std::nullopt, sha256_hex("v1"), "two", 0, 3);
  // This span returns to page 1 after page 2. Spans are joined by their ordinal and not gathered
  // by page, so the expected text has a second '[Page 1]' header and this anchor comes last, from
  // 37 to 41.
  w.add_span("m1", "d1", "v1", 2, 1, std::nullopt, sha256_hex("v1"), "back", 0, 4);
  // A superseded version can still be previewed. Of the stored versions only the tombstoned one is
  // refused.
  w.sql("UPDATE document_versions SET lifecycle_state = 'superseded' WHERE id = 'v1'");
  EXPECT_EQ(w.preview("v1"), R"({"documentVersionId":"v1","name":"v1.pdf","extension":"pdf","sizeBytes":10,"sourceHash":")" +
                                 sha256_hex("v1") +
                                 R"(","extractionState":"complete","text":"[Page 1]\none\n\n[Page 2]\ntwo\n\n[Page 1]\nback",)"
                                 R"("anchors":[{"page":1,"paragraph":1,"start":9,"end":12},)"
                                 R"({"page":2,"paragraph":null,"start":23,"end":26},)"
                                 R"({"page":1,"paragraph":null,"start":37,"end":41}]})");
  w.sql("UPDATE document_versions SET extraction_state = 'failed' WHERE id = 'v3'");
  // A failed extraction is no error for the preview. It answers with the state, an empty text and
  // no anchors.
  EXPECT_EQ(w.preview("v3"), R"({"documentVersionId":"v3","name":"v3.pdf","extension":"pdf","sizeBytes":10,"sourceHash":")" +
                                 sha256_hex("v3") + R"(","extractionState":"failed","text":"","anchors":[]})");
  // Not yet in custody: previewed with no hash (null, as the version list answers it).
  EXPECT_EQ(w.preview("v4"), R"({"documentVersionId":"v4","name":"v4.pdf","extension":"pdf","sizeBytes":10,)"
                             R"("sourceHash":null,"extractionState":"pending","text":"","anchors":[]})");
  // A tombstoned version and an unknown id get the same message, so a caller cannot tell the two
  // apart.
  EXPECT_EQ(w.preview("v2"), "error: Active document version was not found");
  EXPECT_EQ(w.preview("nothing"), "error: Active document version was not found");
}

}  // namespace
}  // namespace tessaron
