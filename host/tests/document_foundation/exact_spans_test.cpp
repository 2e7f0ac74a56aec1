#include "document_foundation/operations/exact_spans.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sha256.h"
#include "document_foundation/document_reads_fixture.h"

namespace tessaron {
namespace {

using document_reads_testing::ReadsWorkspace;

std::string hash_of(const std::string& name) { return sha256_hex(name); }

// Matter m1:
//  dA (source srcA): vA1 active PDF with three spans and a snapshot; vA0 superseded, media type
//                    "Application/PDF", one span.
//  dB (no source):   vB1 with one span on page 3 and a stored hash with the prefix "sha256:"; the snapshot of
//                    another matter's source names it.
//  dC (source srcC): vC1, snapshot hash in upper case; vBad, a hash in upper case; vN needs OCR
//                    (extracted complete); vU unsupported; vP pending without generation; vNew recorded
//                    without custody (no hash); vT tombstoned.
//  dX archived:      vX1.
// Matter m2: dO with vO1.
struct SpanWorkspace : ReadsWorkspace {
  SpanWorkspace() {
    add_matter("m1");
    add_matter("m2");
    for (const char* d : {"dA", "dB", "dC", "dX"}) add_document("m1", d, std::string(d) + ".pdf");
    add_document("m2", "dO", "Other.pdf");
    add_version("dA", "vA0", 1, hash_of("vA0"));
    add_version("dA", "vA1", 2, hash_of("vA1"), kCitable);
    add_version("dB", "vB1", 1, "sha256:" + hash_of("vB1"));
    add_version("dC", "vC1", 1, hash_of("vC1"));
    add_version("dC", "vBad", 2, "ABCDEF" + hash_of("vBad").substr(6), kCitable);
    add_version("dC", "vN", 3, hash_of("vN"), kCitable);
    add_version("dC", "vU", 4, hash_of("vU"));
    add_version("dC", "vP", 5, hash_of("vP"));
    add_version("dC", "vNew", 6, std::nullopt);
    add_version("dC", "vT", 7, hash_of("vT"), kCitable);
    add_version("dX", "vX1", 1, hash_of("vX1"), kCitable);
    add_version("dO", "vO1", 1, hash_of("vO1"), kCitable);
    sql("UPDATE document_versions SET lifecycle_state = 'superseded', mime_type = 'Application/PDF' WHERE id = 'vA0'");
    sql("UPDATE document_versions SET mime_type = 'text/plain' WHERE id IN ('vB1', 'vC1')");
    // The media type is part of a version's identity, fixed once it is finalized.
    for (const char* v : {"vA0", "vB1", "vC1"}) make_citable(v);
    sql("UPDATE document_versions SET needs_ocr = 1 WHERE id = 'vN'");
    sql("UPDATE document_versions SET extraction_state = 'unsupported' WHERE id = 'vU'");
    sql("UPDATE document_versions SET lifecycle_state = 'tombstoned' WHERE id = 'vT'");
    sql("UPDATE documents SET lifecycle_state = 'archived' WHERE id = 'dX'");

    add_span("m1", "dA", "vA1", 0, 1, 1, hash_of("vA1"), "abc", 0, 3);
    add_span("m1", "dA", "vA1", 1, 2, std::nullopt, hash_of("vA1"), "\xC3\xA9\xE2\x82\xAC", 4, 9);
    add_span("m1", "dA", "vA1", 2, 2, 3, hash_of("vA1"), "xyz", 10, 13);
    add_span("m1", "dA", "vA0", 0, 1, 1, hash_of("vA0"), "old", 0, 3);
    add_span("m1", "dB", "vB1", 0, 3, 1, "sha256:" + hash_of("vB1"), "bee", 0, 3);
    add_span("m1", "dC", "vC1", 0, 1, 1, hash_of("vC1"), "sea", 0, 3);
    add_span("m1", "dC", "vBad", 0, 1, 1, "ABCDEF" + hash_of("vBad").substr(6), "bad", 0, 3);

    sql("INSERT INTO sources (id, matter_id, kind, document_id, title) VALUES "
        "('srcA', 'm1', 'matter-document', 'dA', 'A'), ('srcA0', 'm1', 'matter-document', 'dA', 'A again'), "
        "('srcC', 'm1', 'matter-document', 'dC', 'C'), ('srcO', 'm2', 'matter-document', 'dB', 'foreign')");
    sql("INSERT INTO source_snapshots (id, source_id, document_version_id, content_hash) VALUES "
        "('snapA1', 'srcA', 'vA1', '" + hash_of("snapA1") + "'), "
        "('snapC1', 'srcC', 'vC1', '" + [] { std::string h = hash_of("snapC1"); for (char& c : h) c = static_cast<char>(toupper(c)); return h; }() + "'), "
        "('snapO', 'srcO', 'vB1', '" + hash_of("snapO") + "')");
  }

  Result<MatterSpanSelection, std::string> select(const std::string& matter, std::vector<std::string> ids,
                                                  std::vector<std::int64_t> pages = {}) {
    Result<MatterSpanSelection, std::string> answer = fail(std::string("not run"));
    on_connection([&](db::Connection& c) {
      answer = select_matter_exact_spans(c, MatterSpanQueryInput{folder, matter, std::move(ids), std::move(pages)});
    });
    return answer;
  }

  // "<anchorId>" for each span, then "-<documentVersionId>:<reason>" for each omission, or the failure.
  std::string outline(const std::string& matter, std::vector<std::string> ids, std::vector<std::int64_t> pages = {}) {
    auto answer = select(matter, std::move(ids), std::move(pages));
    if (!answer) return "error: " + answer.error();
    std::string text;
    for (const ExactSpan& span : answer.value().spans) text += (text.empty() ? "" : " ") + exact_span_json(span)["anchorId"].get<std::string>();
    for (const DocumentOmission& o : answer.value().omissions) text += " -" + o.document_version_id + ":" + o.reason;
    return text;
  }
};

TEST(ExactSpansTest, SpanAndOmissionMembersInTheirOrder) {
  SpanWorkspace w;
  auto answer = w.select("m1", {"vA1", "vP"}, {});
  ASSERT_TRUE(answer.ok()) << answer.error();
  const Json json = matter_span_selection_json(answer.value());
  ASSERT_EQ(json["spans"].size(), 3u);
  const std::string a1 = "sha256:" + hash_of("vA1");
  const std::string reference = R"("sourceReference":{"digest":")" + a1 +
                                R"(","kind":"matter_document_source","mediaType":"application/pdf","referenceId":"srcA"},)"
                                R"("sourceSnapshotReference":{"digest":"sha256:)" + hash_of("snapA1") +
                                R"(","kind":"matter_document_snapshot","mediaType":"application/pdf","referenceId":"snapA1"},)";
  EXPECT_EQ(json["spans"][1].dump(),
            R"({"anchorId":"gen-vA1:1","matterReference":"m1","documentId":"dA","documentLifecycle":"active",)"
            R"("documentVersionId":"vA1","versionLifecycle":"active","documentContentHash":")" + a1 + "\"," + reference +
            R"("extractionGenerationId":"gen-vA1","extractionVersion":"native-v1","extractionHash":")" +
            "sha256:" + sha256_hex("\xC3\xA9\xE2\x82\xAC") +
            R"(","extractionCompletionDigest":"done-vA1","spanOrdinal":1,"offsetUnit":"utf8_byte",)"
            R"("offsetEncoding":"utf-8","pageSemantics":"physical","pageStart":2,"pageEnd":2,"paragraphStart":0,)"
            R"("paragraphEnd":0,"startOffset":0,"endOffset":5})");
  EXPECT_EQ(json["spans"][2]["paragraphStart"], 3);
  EXPECT_EQ(json["spans"][2]["endOffset"], 3);
  EXPECT_EQ(json["omissions"].dump(),
            R"([{"matterReference":"m1","documentId":"dC","documentVersionId":"vP","documentContentHash":"sha256:)" +
                hash_of("vP") + R"(","versionLifecycle":"active","reason":"extraction_incomplete"}])");
}

TEST(ExactSpansTest, ReferencesOnlyWherePresentAndPageSemanticsByExactMediaType) {
  SpanWorkspace w;
  auto answer = w.select("m1", {"vA0", "vB1", "vC1"});
  ASSERT_TRUE(answer.ok()) << answer.error();
  const Json json = matter_span_selection_json(answer.value());
  ASSERT_EQ(json["spans"].size(), 3u);
  std::vector<std::string> members;
  for (const Json& span : json["spans"]) {
    members.push_back(span["documentVersionId"].get<std::string>() + " " + span["pageSemantics"].get<std::string>() +
                      " source=" + (span.contains("sourceReference") ? span["sourceReference"]["referenceId"].get<std::string>() : "-") +
                      " snapshot=" + (span.contains("sourceSnapshotReference") ? "yes" : "-") + " " +
                      span["documentContentHash"].get<std::string>().substr(0, 10));
  }
  // vA0: the smallest of two sources, no snapshot; vB1: the bare stored hash gains its prefix, a foreign
  // source's snapshot is not its own; vC1: an upper-case snapshot hash has no digest form.
  EXPECT_EQ(members, (std::vector<std::string>{"vA0 logical source=srcA snapshot=- sha256:" + hash_of("vA0").substr(0, 3),
                                               "vB1 logical source=- snapshot=- sha256:" + hash_of("vB1").substr(0, 3),
                                               "vC1 logical source=srcC snapshot=- sha256:" + hash_of("vC1").substr(0, 3)}));
  EXPECT_TRUE(json["omissions"].empty());
}

TEST(ExactSpansTest, SelectionsAndOmissionReasons) {
  SpanWorkspace w;
  const struct {
    std::vector<std::string> ids;
    std::vector<std::int64_t> pages;
    std::string outline;
  } cases[] = {
      // Everything citable and active, by version id and ordinal; superseded vA0 and the upper-case hash of
      // vBad give nothing.
      {{}, {}, "gen-vA1:0 gen-vA1:1 gen-vA1:2 gen-vB1:0 gen-vC1:0"},
      {{}, {2}, "gen-vA1:1 gen-vA1:2"},
      {{}, {1, 1, 3}, "gen-vA1:0 gen-vB1:0 gen-vC1:0"},
      // A listed superseded version contributes; a listed version whose spans are all off the pages is
      // incomplete.
      {{"vA0"}, {}, "gen-vA0:0"},
      {{"vA0", "vB1"}, {3}, "gen-vB1:0 -vA0:extraction_incomplete"},
      // needs_ocr whatever the extraction state; unsupported; pending.
      {{"vN", "vU", "vP"}, {}, " -vN:needs_ocr -vU:unsupported -vP:extraction_incomplete"},
      // Listed twice: checked and reported twice, and its spans come once.
      {{"vP", "vA1", "vP", "vA1"}, {1}, "gen-vA1:0 -vP:extraction_incomplete -vP:extraction_incomplete"},
      // Without a digest form, or not yet in custody: neither span nor omission.
      {{"vBad", "vNew"}, {}, ""},
      // Failures: a page that is not positive, even before any query; another matter's or an unknown version;
      // a tombstoned version, or a version of an archived document, after the versions before it.
      {{}, {0}, "error: Matter span pages must be positive"},
      {{"vA1"}, {2, -1}, "error: Matter span pages must be positive"},
      {{"vO1"}, {}, "error: Requested document version was not found in the matter"},
      {{"vP", "nothing"}, {}, "error: Requested document version was not found in the matter"},
      {{"vT"}, {}, "error: Archived or tombstoned document version is not selectable"},
      {{"vP", "vX1", "nothing"}, {}, "error: Archived or tombstoned document version is not selectable"},
  };
  for (const auto& c : cases) {
    std::string ids;
    for (const auto& id : c.ids) ids += id + ",";
    EXPECT_EQ(w.outline("m1", c.ids, c.pages), c.outline) << "ids " << ids;
  }
  EXPECT_EQ(w.outline("nobody", {}, {-1}), "error: Matter span pages must be positive");
  EXPECT_EQ(w.outline("nobody", {"vA1"}), "error: Requested document version was not found in the matter");
  EXPECT_EQ(w.outline("nobody", {}), "");
}

TEST(ExactSpansTest, OmissionLeavesOutAMissingGenerationAndKeepsAPresentOne) {
  SpanWorkspace w;
  auto answer = w.select("m1", {"vN", "vP"});
  ASSERT_TRUE(answer.ok()) << answer.error();
  const Json json = matter_span_selection_json(answer.value());
  EXPECT_EQ(json["omissions"][0]["extractionGenerationId"], "gen-vN");
  EXPECT_FALSE(json["omissions"][1].contains("extractionGenerationId"));
  std::string names;
  for (const auto& [name, value] : json["omissions"][0].items()) names += name + " ";
  EXPECT_EQ(names, "matterReference documentId documentVersionId documentContentHash versionLifecycle "
                   "extractionGenerationId reason ");
}

TEST(ExactSpansTest, DigestFormOfStoredHashes) {
  const std::string hex = hash_of("x");
  std::string upper = hex;
  upper[0] = 'A';
  const struct {
    std::string stored;
    std::optional<std::string> digest;
  } cases[] = {
      {hex, "sha256:" + hex},          {"sha256:" + hex, "sha256:" + hex}, {upper, std::nullopt},
      {"sha256:" + upper, std::nullopt}, {hex.substr(1), std::nullopt},    {hex + "0", std::nullopt},
      {"sha256:", std::nullopt},         {"", std::nullopt},               {"SHA256:" + hex, std::nullopt},
      {"sha256:sha256:" + hex, std::nullopt}, {hex.substr(0, 63) + "g", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_sha256_reference(c.stored), c.digest) << c.stored;
}

TEST(ExactSpansTest, InputRefusesUnknownMembersAndWrongTypes) {
  const struct {
    const char* input;
    const char* answer;
  } cases[] = {
      {R"({"workspacePath":"w","matterId":"m"})", "w m [] []"},
      {R"({"workspacePath":"w","matterId":"m","documentVersionIds":["a","a"],"pages":[2,1]})", "w m [a,a] [2,1]"},
      {R"(["w","m",["a"]])", "w m [a] []"},
      {R"({"workspacePath":"w","matterId":"m","extra":1})",
       "unknown field `extra`, expected one of `workspacePath`, `matterId`, `documentVersionIds`, `pages`"},
      {R"({"workspacePath":"w"})", "missing field `matterId`"},
      {R"({"workspacePath":"w","matterId":"m","pages":null})", "invalid type: null, expected a sequence"},
      {R"({"workspacePath":"w","matterId":"m","pages":["1"]})", "invalid type: string \"1\", expected i64"},
      {R"({"workspacePath":"w","matterId":"m","pages":[1.5]})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"workspacePath":"w","matterId":"m","documentVersionIds":[1]})", "invalid type: integer `1`, expected a string"},
      {R"(["w"])", "invalid length 1, expected struct MatterSpanQueryInput with 4 elements"},
      {R"(["w","m",[],[],1])", "invalid length 5, expected fewer elements in array"},
      {R"("w")", "invalid type: string \"w\", expected struct MatterSpanQueryInput"},
  };
  for (const auto& c : cases) {
    auto input = read_matter_span_query_input(Json::parse(c.input));
    std::string answer;
    if (!input) {
      answer = input.error();
    } else {
      const auto& i = input.value();
      answer = i.workspace_path + " " + i.matter_id + " [";
      for (std::size_t k = 0; k < i.document_version_ids.size(); ++k) answer += (k ? "," : "") + i.document_version_ids[k];
      answer += "] [";
      for (std::size_t k = 0; k < i.pages.size(); ++k) answer += (k ? "," : "") + std::to_string(i.pages[k]);
      answer += "]";
    }
    EXPECT_EQ(answer, c.answer) << c.input;
  }
}

}  // namespace
}  // namespace tessaron
