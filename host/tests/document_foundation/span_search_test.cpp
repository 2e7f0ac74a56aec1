#include "document_foundation/operations/span_search.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "document_foundation/extraction_workspace.h"
#include "document_foundation/search_commands.h"

namespace tessaron {
namespace {

using testing_support::ExtractionWorkspace;
using testing_support::kJobMatter;

struct SearchWorkspace : ExtractionWorkspace {
  Result<std::vector<SearchHit>, std::string> search(const std::string& query, std::optional<bool> exact = {},
                                                     std::optional<std::uint64_t> limit = {}) {
    Result<std::vector<SearchHit>, std::string> hits = fail(std::string("not run"));
    on_connection([&](db::Connection& c) {
      hits = search_document_spans(c, SearchInput{folder, kJobMatter, query, exact, limit});
    });
    return hits;
  }
  // The snippets of the hits, or the failure text as the only element.
  std::vector<std::string> snippets(const std::string& query, std::optional<bool> exact = {},
                                    std::optional<std::uint64_t> limit = {}) {
    auto hits = search(query, exact, limit);
    if (!hits) return {"failed: " + hits.error()};
    std::vector<std::string> texts;
    for (const SearchHit& hit : hits.value()) texts.push_back(hit.snippet);
    return texts;
  }
  void tombstone(const ImportResult& r) {
    sql("UPDATE document_versions SET lifecycle_state = 'tombstoned' WHERE id = '" + r.document_version_id + "';"
        "DELETE FROM extraction_spans_fts WHERE document_version_id = '" + r.document_version_id + "'");
  }
};

TEST(SpanSearchTest, TheQueryHoldsOneToFiveHundredCharactersAfterTrimming) {
  SearchWorkspace w;
  const std::string euro = "\xE2\x82\xAC";
  std::string two_hundred_euros;
  for (int i = 0; i < 200; ++i) two_hundred_euros += euro;
  struct Case {
    std::string query;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"", false},
      {" \t\n\xE3\x80\x80", false},
      {std::string(501, 'a'), false},
      {std::string(500, 'a'), true},
      {" \n" + std::string(500, 'a') + "\xC2\xA0 ", true},
      {two_hundred_euros, true},
  };
  for (const Case& c : cases) {
    for (const std::optional<bool> exact : {std::optional<bool>(), std::optional<bool>(true)}) {
      auto hits = w.search(c.query, exact);
      EXPECT_EQ(hits.ok(), c.accepted) << c.query.size() << " bytes, exact " << exact.has_value();
      if (!c.accepted && !hits.ok()) {
        EXPECT_EQ(hits.error(), kSearchQueryLength);
      }
    }
  }
}

TEST(SpanSearchTest, TheLimitIsTwentyFiveByDefaultAtLeastOneAndAtMostAHundred) {
  SearchWorkspace w;
  std::string text;
  for (int i = 0; i < 120; ++i) text += "paragraph " + std::to_string(i) + " with the term\n\n";
  w.import("long.txt", text);
  w.run_all();
  for (const bool exact : {false, true}) {
    EXPECT_EQ(w.snippets("term", exact).size(), 25u);
    EXPECT_EQ(w.snippets("term", exact, 0).size(), 1u);
    EXPECT_EQ(w.snippets("term", exact, 7).size(), 7u);
    EXPECT_EQ(w.snippets("term", exact, 1000).size(), 100u);
  }
  EXPECT_EQ(read_search_input(Json::parse(R"({"workspacePath":"w","matterId":"m","query":"q","limit":-1})")).error(),
            "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(read_search_input(Json::parse(R"({"workspacePath":"w","matterId":"m","query":"q","exact":"yes"})")).error(),
            "invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(read_search_input(Json::parse(R"(["w","m","q",null])")).error(),
            "invalid length 4, expected struct SearchInput with 5 elements");
  auto array = read_search_input(Json::parse(R"(["w","m","q",true,3])"));
  ASSERT_TRUE(array.ok());
  EXPECT_EQ(array.value().exact, true);
  EXPECT_EQ(array.value().limit, 3u);
  EXPECT_EQ(read_search_input(Json::parse(R"({"workspacePath":"w","query":"q","other":1})")).error(),
            "missing field `matterId`");
}

// Ordinary text never reaches the index as query syntax: each term is a string of its own, and punctuation
// alone is looked for as it stands.
TEST(SpanSearchTest, DefaultModeQueriesOfOrdinaryTextGiveHitsOrNothingNeverASyntaxError) {
  SearchWorkspace w;
  w.import("advice.docx.txt", "Please don't sign the well-known \"final\" contract AND wait.\n\nA second, unrelated note.");
  w.run_all();
  EXPECT_EQ(default_match_expression("  don't  say \"hi\"\xE3\x80\x80" "a* "), "\"don't\" \"say\" \"\"\"hi\"\"\" \"a*\"");
  struct Case {
    std::string query;
    std::size_t hits;
  };
  const std::vector<Case> cases = {
      {"don't sign", 1}, {"well-known", 1},      {"\"final", 1},   {"final\"", 1}, {"contract AND", 1},
      {"AND", 1},        {"a*", 1},              {"NEAR(sign", 0}, {"text:sign", 0}, {"OR NOT", 0},
      {"--", 0},         {"\"", 1},              {"(", 0},         {"^sign", 1},    {"unrelated", 1},
      {"SIGN", 1},       {"nothing-here", 0},
  };
  for (const Case& c : cases) {
    auto hits = w.search(c.query);
    ASSERT_TRUE(hits.ok()) << c.query << ": " << hits.error();
    EXPECT_EQ(hits.value().size(), c.hits) << c.query;
  }
  EXPECT_EQ(w.snippets("don't"), std::vector<std::string>{"Please [don't] sign the well-known \"final\" contract AND wait."});
}

TEST(SpanSearchTest, ExactModeWindowsCaseAndOrder) {
  SearchWorkspace w;
  const std::string late = std::string(98, 'x') + " needle " + std::string(300, 'y');
  const std::string early = std::string(8, 'z') + " needle " + std::string(300, 'w');
  const ImportResult r = w.import("windows.txt", late + "\n\n" + early + "\n\nAlpha \"BETA\" here\n\nalpha beta there");
  w.run_all();
  // A match at character 100 gives characters 40 to 279; one at character 10 gives 1 to 240.
  EXPECT_EQ(w.snippets("NEEDLE", true), (std::vector<std::string>{late.substr(39, 240), early.substr(0, 240)}));
  // ASCII case folds; the quotes are part of the text looked for.
  EXPECT_EQ(w.snippets("alpha \"beta\"", true), std::vector<std::string>{"Alpha \"BETA\" here"});
  // Only ASCII letters fold: a lower-case accented letter does not find the upper-case one.
  const ImportResult accents = w.import("accents.txt", "\xC3\x89t\xC3\xA9 ensoleill\xC3\xA9");
  w.run_all();
  EXPECT_TRUE(w.snippets("\xC3\xA9t\xC3\xA9", true).empty());
  EXPECT_EQ(w.snippets("\xC3\x89t\xC3\xA9", true).size(), 1u);

  auto hits = w.search("here", true);
  ASSERT_TRUE(hits.ok());
  ASSERT_EQ(hits.value().size(), 1u);
  EXPECT_EQ(search_hits_text(hits.value()),
            "[{\"documentId\":\"" + r.document_id + "\",\"documentVersionId\":\"" + r.document_version_id +
                "\",\"page\":1,\"paragraph\":3,\"sourceHash\":\"" + r.source_hash +
                "\",\"snippet\":\"Alpha \\\"BETA\\\" here\"}]");
  // An index row whose paragraph is empty text answers null.
  w.sql("UPDATE extraction_spans_fts SET paragraph = '' WHERE text LIKE 'Alpha%'");
  hits = w.search("here");
  ASSERT_TRUE(hits.ok());
  ASSERT_EQ(hits.value().size(), 1u);
  EXPECT_FALSE(hits.value()[0].paragraph.has_value());
  EXPECT_EQ(hits.value()[0].snippet, "Alpha \"BETA\" [here]");
  (void)accents;
}

// A Devanagari word is one token: its vowel signs and viramas stay inside it, so the word finds its span and
// a fragment between two marks finds nothing.
TEST(SpanSearchTest, DevanagariWordsAreFoundWhole) {
  SearchWorkspace w;
  w.import("order.txt", "उच्च न्यायालय ने याचिका स्वीकार की।\n\nमात्रा ा अकेली लिखी है।\n\nजिला अदालत का आदेश।");
  w.run_all();
  struct Case {
    std::string query;
    std::vector<std::string> snippets;
  };
  const std::vector<Case> cases = {
      {"न्यायालय", {"उच्च [न्यायालय] ने याचिका स्वीकार की।"}},
      {"याचिका स्वीकार", {"उच्च न्यायालय ने [याचिका] [स्वीकार] की।"}},
      {"आदेश", {"जिला अदालत का [आदेश]।"}},
      {"न", {}},
      {"लय", {}},
      {"ज", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(w.snippets(c.query), c.snippets) << c.query;
  // Exact mode finds a phrase of whole words, as with Latin words.
  EXPECT_EQ(w.snippets("न्यायालय ने", true), std::vector<std::string>{"उच्च न्यायालय ने याचिका स्वीकार की।"});
}

// A query of combining marks alone has no word for the index to look up: in both modes the spans are
// scanned for it, so a mark is found where it stands alone and inside words alike.
TEST(SpanSearchTest, CombiningMarksAloneAreFoundAloneAndInsideWordsInBothModes) {
  SearchWorkspace w;
  const std::vector<std::string> spans = {
      "उच्च न्यायालय ने याचिका स्वीकार की।",
      "मात्रा ा अकेली लिखी है।",
      "जिला अदालत का आदेश।",
      "सुनवाई अदालत में होगी।",
      "Cafe\u0301 au lait",
  };
  std::string text;
  for (const std::string& span : spans) text += (text.empty() ? "" : "\n\n") + span;
  w.import("marks.txt", text);
  w.run_all();
  struct Case {
    const char* name;
    std::string query;
    std::vector<std::string> snippets;
  };
  const std::vector<Case> cases = {
      {"a vowel sign alone and inside words (\u0915\u093E)", "\u093E", {spans[0], spans[1], spans[2], spans[3]}},
      {"a vowel sign that stands only inside a word", "\u0941", {spans[3]}},
      {"white space around the mark trimmed", " \u093E\n", {spans[0], spans[1], spans[2], spans[3]}},
      {"several marks, a vowel sign and a nasal sign", "\u0947\u0902", {spans[3]}},
      {"several marks that never stand together", "\u093E\u0947", {}},
      {"a mark that the text lacks", "\u0943", {}},
      {"a Latin combining accent of a decomposed letter", "\u0301", {spans[4]}},
  };
  for (const Case& c : cases) {
    for (const bool exact : {false, true}) {
      EXPECT_EQ(w.snippets(c.query, exact), c.snippets) << c.name << (exact ? ", exact" : ", default");
    }
  }
}

TEST(SpanSearchTest, TombstonedTextIsFoundInNoMode) {
  SearchWorkspace w;
  const ImportResult kept = w.import("kept.txt", "kept -- clause");
  const ImportResult removed = w.import("removed.txt", "removed -- clause");
  w.run_all();
  w.tombstone(removed);
  for (const std::optional<bool> exact : {std::optional<bool>(), std::optional<bool>(true)}) {
    auto hits = w.search("clause", exact);
    ASSERT_TRUE(hits.ok());
    ASSERT_EQ(hits.value().size(), 1u);
    EXPECT_EQ(hits.value()[0].document_version_id, kept.document_version_id);
  }
  // A query without letter or digit scans the stored spans, and leaves the removed version out too.
  EXPECT_EQ(w.snippets("--", true), std::vector<std::string>{"kept -- clause"});
  // With letters the index filters first: the removed version has no rows there.
  EXPECT_EQ(w.snippets("KEPT -- clause", true), std::vector<std::string>{"kept -- clause"});
  EXPECT_TRUE(w.snippets("removed -- clause", true).empty());
}

// The exact mode answers the first spans in (version, ordinal) order whether it reads every span the phrase
// names or walks the versions' index (taken when the phrase names more spans than the limit): the versions'
// ids do not sort in the order of their spans' ids, some named spans fail the substring test, and a version
// still being stored is left out.
TEST(SpanSearchTest, ExactPhraseHitsComeInVersionAndOrdinalOrderAtEveryLimit) {
  SearchWorkspace w;
  std::vector<ImportResult> versions;
  for (const char* name : {"one.txt", "two.txt", "three.txt", "four.txt"}) {
    std::string text;
    for (int p = 0; p < 40; ++p) {
      if (!text.empty()) text += "\n\n";
      text += std::string(name) + " paragraph " + std::to_string(p) +
              (p % 5 == 4 ? " breach, of the Agreement" : p % 3 == 0 ? " no match here" : " BREACH OF THE agreement");
    }
    versions.push_back(w.import(name, text));
  }
  w.run_all();
  w.sql("INSERT INTO extraction_span_stagings (document_version_id, job_id, attempt) VALUES ('" +
        versions[2].document_version_id + "', 'job:held', 1)");
  const auto expected = [&](const std::string& query, int limit) {
    return w.rows("SELECT document_version_id || ' ' || text FROM extraction_spans WHERE matter_id = '" +
                  std::string(kJobMatter) + "' AND instr(lower(text), lower('" + query + "')) > 0 "
                  "AND document_version_id <> '" + versions[2].document_version_id +
                  "' ORDER BY document_version_id, ordinal LIMIT " + std::to_string(limit));
  };
  // The phrase names 29 spans of each version, 21 of which hold it; the second names one of each.
  ASSERT_EQ(expected("breach of the agreement", 100).size(), 63u);
  for (const auto& [query, limits] : std::vector<std::pair<std::string, std::vector<int>>>{
           {"breach of the agreement", {1, 7, 25, 40, 100}}, {"paragraph 4 BREACH", {2, 25}}}) {
    for (const int limit : limits) {
      auto hits = w.search(query, true, limit);
      ASSERT_TRUE(hits.ok()) << hits.error();
      std::vector<std::string> found;
      for (const SearchHit& hit : hits.value()) found.push_back(hit.document_version_id + " " + hit.snippet);
      EXPECT_EQ(found, expected(query, limit)) << query << ", limit " << limit;
    }
  }
  // The walk reads the index in the answer's order: no sort of its own.
  w.on_connection([](db::Connection& c) {
    auto plan = c.prepare("EXPLAIN QUERY PLAN " + std::string(exact_phrase_walk_statement()));
    ASSERT_TRUE(plan.ok()) << plan.error();
    std::string details;
    for (auto row = plan.value().step(); row && row.value(); row = plan.value().step()) {
      details += plan.value().column_text(3) + ";";
    }
    EXPECT_NE(details.find("sqlite_autoindex_extraction_spans_1 (document_version_id=?)"), std::string::npos)
        << details;
    EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << details;
  });
}

// The answer's text is the one the bridge wrote from the hits' JSON values before: escapes, a missing
// paragraph, and ill-formed UTF-8 replaced as the bridge replaces it.
TEST(SpanSearchTest, WritesTheHitsAsTheBridgeWroteTheirValues) {
  const std::vector<SearchHit> hits = {
      {"document:1", "document-version:1", 2, 7, "ab", "plain [words]"},
      {"document:\"2\"", "v\\2", 0, std::nullopt, "\x01\x1f", "caf\xC3\xA9 \xE2\x80\x99 \xF0\x9F\x98\x80\n\t"},
      {"document:3", "v3", -1, -5, "\xff", "cut \xE2\x80 here \xC3"},
  };
  for (std::size_t count = 0; count <= hits.size(); ++count) {
    const std::vector<SearchHit> some(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(count));
    Json values = Json::array();
    for (const SearchHit& hit : some) {
      Json value = Json::object();
      value["documentId"] = hit.document_id;
      value["documentVersionId"] = hit.document_version_id;
      value["page"] = hit.page;
      value["paragraph"] = hit.paragraph ? Json(*hit.paragraph) : Json(nullptr);
      value["sourceHash"] = hit.source_hash;
      value["snippet"] = hit.snippet;
      values.push_back(std::move(value));
    }
    EXPECT_EQ(search_hits_text(some), values.dump(-1, ' ', false, Json::error_handler_t::replace)) << count;
  }
}

TEST(SpanSearchTest, TheCommandBodyAnswersJsonAndTheWorkspaceFailureFirst) {
  SearchWorkspace w;
  w.import("a.txt", "findable words");
  w.run_all();
  auto answer = search_spans_of_workspace(w.state, w.store, "main", SearchInput{w.folder, kJobMatter, "words", {}, {}});
  ASSERT_TRUE(answer.ok());
  const Json hits = Json::parse(answer.value());
  EXPECT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["snippet"], "findable [words]");
  auto other_matter = search_spans_of_workspace(w.state, w.store, "main", SearchInput{w.folder, "matter:none", "words", {}, {}});
  ASSERT_TRUE(other_matter.ok());
  EXPECT_EQ(other_matter.value(), "[]");
  // A bad workspace is reported before a bad query.
  auto refused = search_spans_of_workspace(w.state, w.store, "third", SearchInput{w.folder, kJobMatter, " ", {}, {}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "NATIVE_COMMAND_FAILED");
  EXPECT_EQ(refused.error().details["message"], "Workspace access has not been approved for this application session");
  auto blank = search_spans_of_workspace(w.state, w.store, "main", SearchInput{w.folder, kJobMatter, " ", {}, {}});
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().details["message"], kSearchQueryLength);
}

}  // namespace
}  // namespace tessaron
