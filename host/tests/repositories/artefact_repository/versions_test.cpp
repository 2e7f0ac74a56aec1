/*
 * Sends artefact and bundle commands through an ArtefactDoor and checks the reply, the stored rows
 * and what later queries return. A test that needs a door builds its own, and the table-driven
 * ones build one per case, so revisions can be stated as fixed numbers: the first accepted command
 * for m-1 answers 5. After a refusal the dump from tables() must equal the one taken before. The
 * last two tests call count_words directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/sha256.h"
#include "repositories/artefact_repository/artefact_door.h"
#include "repositories/artefact_repository/artefact_repository.h"

namespace tessaron::repositories {
namespace {

using testing::ArtefactDoor;
using testing::json;
using testing::kPersistenceFailure;
using testing::not_found;
using testing::rejection;
using testing::three_byte_text;
using testing::validation;

const std::string kDigestA = "sha256:" + std::string(64, 'a');
const std::string kDigestB = "sha256:" + std::string(64, 'b');

// The second ensure creates nothing, yet it still counts as a command: the revision goes from 5 to
// 6 and a second audit event is written. The "created" flag tells the caller which case occurred.
TEST(ArtefactEnsure, CreatesOnceAndASecondEnsureIsStillAnAcceptedCommand) {
  struct Case {
    const char* type;
    const char* kind;
    const char* event;
  };
  for (const Case& c : {Case{"artefactEnsureDefaultLegalDraft", "legal-draft", "artefact.defaultEnsured"},
                        Case{"artefactEnsureMatterIntelligence", "matter-intelligence",
                             "artefact.matterIntelligenceEnsured"}}) {
    ArtefactDoor door;
    const auto first = door.ensure("m-1", c.type, " Title ");
    ASSERT_TRUE(first.ok) << first.value.dump();
    EXPECT_EQ(first.value["revision"], 5);
    EXPECT_EQ(first.value["event"]["eventType"], c.event);
    EXPECT_EQ(first.value["data"]["created"], true);
    const std::string id = first.value["data"]["id"].get<std::string>();
    EXPECT_EQ(id.rfind("artefact:", 0), 0u) << id;
    EXPECT_EQ(id.size(), 9u + 32u);

    const auto second = door.ensure("m-1", c.type, "Other title");
    ASSERT_TRUE(second.ok) << second.value.dump();
    EXPECT_EQ(second.value["revision"], 6);
    EXPECT_EQ(second.value["data"].dump(), R"({"created":false,"id":")" + id + "\"}");
    EXPECT_EQ(door.column("SELECT event_type || ' ' || revision FROM audit_events ORDER BY id"),
              std::string(c.event) + " 5|" + c.event + " 6");

    // The list shows the first title with its outer spaces, so titles are stored untrimmed and
    // "Other title" is dropped. currentVersionId stays null until a version is saved.
    const Json listed = door.query_value(R"({"type":"artefactList","matterId":"m-1"})");
    EXPECT_EQ(listed["revision"], 6);
    ASSERT_EQ(listed["items"].size(), 1u);
    EXPECT_EQ(listed["items"][0]["kind"], c.kind);
    EXPECT_EQ(listed["items"][0]["title"], " Title ");
    EXPECT_TRUE(listed["items"][0]["currentVersionId"].is_null());
    EXPECT_EQ(door.query_value(R"({"type":"artefactList","matterId":"m-2"})")["items"].size(), 0u);
  }
}

// Ensure picks among existing drafts by created_at, then by id. z-late is newer, and x-tie and
// y-tie share a time, so the smaller id x-tie wins although it was inserted after y-tie.
// a-other-kind is the oldest row with the smallest id, which shows that rows of another kind are
// left out.
TEST(ArtefactEnsure, AnswersTheEarliestLegalDraftThenTheSmallerId) {
  ArtefactDoor door;
  door.on_connection([](db::Connection& c) {
    for (const char* sql : {"INSERT INTO artefacts(id,matter_id,kind,title,created_at) VALUES "
                            "('z-late','m-1','legal-draft','Late','2026-03-01 00:00:00'),"
                            "('y-tie','m-1','legal-draft','Tie','2026-02-01 00:00:00'),"
                            "('x-tie','m-1','legal-draft','Tie','2026-02-01 00:00:00'),"
                            "('a-other-kind','m-1','research-memo','Memo','2020-01-01 00:00:00')"}) {
      ASSERT_TRUE(testing::run_sql(c, sql));
    }
  });
  const auto reply = door.ensure("m-1");
  ASSERT_TRUE(reply.ok) << reply.value.dump();
  EXPECT_EQ(reply.value["data"].dump(), R"({"created":false,"id":"x-tie"})");
  EXPECT_EQ(door.column("SELECT title FROM artefacts WHERE id='x-tie'"), "Tie");
}

// A space, a tab and U+3000 together still make a blank title, so blankness is not limited to
// ASCII. Exactly 10,000 characters are accepted, one more is refused.
TEST(ArtefactEnsure, RefusesABlankOrLongMatterIdOrTitleFirstFaultFirst) {
  const std::pair<Json, std::string> cases[] = {
      {Json{{"type", "artefactEnsureDefaultLegalDraft"}, {"matterId", "m-1"}, {"title", " \t\xE3\x80\x80"}},
       validation("title is invalid")},
      {Json{{"type", "artefactEnsureMatterIntelligence"}, {"matterId", "m-1"}, {"title", std::string(10'001, 't')}},
       validation("title is invalid")},
  };
  for (const auto& [payload, answer] : cases) {
    ArtefactDoor door;
    const std::string before = door.tables();
    EXPECT_EQ(rejection(door.matter_command("m-1", "artefact", "m-1", payload)), answer);
    EXPECT_EQ(door.tables(), before);
  }
  ArtefactDoor door;
  EXPECT_TRUE(door.ensure("m-1", "artefactEnsureDefaultLegalDraft", std::string(10'000, 't')).ok);
}

// Version numbers start at 1, and each save copies its title and version id to the artefact.
// Creating the draft takes revision 5, so the saves answer 6 and 7.
TEST(ArtefactVersionSave, AppendsNumberedVersionsAndTheArtefactFollowsTheLast) {
  ArtefactDoor door;
  const std::string artefact = door.draft("m-1");
  const auto first = door.save(ArtefactDoor::version("m-1", artefact, "", "First"));
  ASSERT_TRUE(first.ok) << first.value.dump();
  EXPECT_EQ(first.value["event"]["eventType"], "artefact.versionSaved");
  EXPECT_EQ(first.value["revision"], 6);
  const Json& one = first.value["data"];
  EXPECT_EQ(one["versionNumber"], 1);
  EXPECT_EQ(one["wordCount"], 0);
  // SHA-256 of empty input: empty content is accepted, hashed like other text and counted as 0
  // words.
  EXPECT_EQ(one["contentHash"], "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(one["artefactId"], artefact);
  EXPECT_EQ(one["id"].get<std::string>().rfind("artefact-version:", 0), 0u);

  // Three words, because markup is not stripped: "<p>Two", "words</p>" and "<p>x</p>", parted by
  // the space and the newline.
  const std::string content = "<p>Two words</p>\n<p>x</p>";
  const auto second = door.save(ArtefactDoor::version("m-1", artefact, content, "Second", "text",
                                                      json(R"({"z":1,"a":{"y":[true],"b":null}})")));
  ASSERT_TRUE(second.ok) << second.value.dump();
  EXPECT_EQ(second.value["data"]["versionNumber"], 2);
  EXPECT_EQ(second.value["data"]["wordCount"], 3);
  EXPECT_EQ(second.value["data"]["contentHash"], sha256_hex(content));

  const Json got = door.query_value(R"({"type":"artefactGet","matterId":"m-1","artefactId":")" + artefact + "\"}");
  EXPECT_EQ(got["revision"], 7);
  EXPECT_EQ(got["data"]["title"], "Second");
  EXPECT_EQ(got["data"]["currentVersionId"], second.value["data"]["id"]);
  ASSERT_EQ(got["versions"].size(), 2u);
  EXPECT_EQ(got["versions"][0]["title"], "First");
  EXPECT_EQ(got["versions"][0]["createdBy"], "lawyer-1");
  EXPECT_EQ(got["versions"][1]["content"], content);
  EXPECT_EQ(got["versions"][1]["contentFormat"], "text");
  // Metadata is stored and returned in compact form with keys sorted at each level, so the "z"
  // sent first comes last.
  EXPECT_EQ(got["versions"][1]["metadata"].dump(), R"({"a":{"b":null,"y":[true]},"z":1})");
  EXPECT_EQ(door.column("SELECT metadata_json FROM artefact_versions ORDER BY version_number"),
            R"({}|{"a":{"b":null,"y":[true]},"z":1})");
  EXPECT_EQ(got["reviews"].size(), 0u);
  EXPECT_EQ(door.integer("SELECT COUNT(*) FROM audit_events"), 3);
}

TEST(ArtefactVersionSave, RefusesInTheOrderOfItsChecksAndWritesNothing) {
  // The limit counts bytes. The text is made of three-byte characters, so 1,500,000 bytes are
  // about 500,000 characters, and a limit in characters would not catch the extra "x" below.
  const std::string limit = three_byte_text(1'500'000);
  // {"k":"…"} is 8 bytes around its text.
  const Json metadata_limit = Json{{"k", three_byte_text(99'992)}};
  const Json metadata_over = Json{{"k", three_byte_text(99'993)}};
  struct Case {
    std::string title;
    std::string content;
    std::string format;
    Json metadata;
    std::string artefact;  // empty: the matter's draft
    std::string answer;    // empty: saved
  };
  // Where a row has several faults, the answer names the one checked first: title, content size,
  // contentFormat, metadata size, metadata shape, then the artefact. That is why the array around
  // metadata_over is called too large and not a non-object. Format names are case-sensitive, so
  // "HTML" fails. An artefact of m-2 gets the same answer as an id that does not exist.
  const Case cases[] = {
      {" ", limit + "x", "HTML", json("[]"), "", validation("title is invalid")},
      {"T", limit + "x", "HTML", json("[]"), "", validation("content is too large")},
      {"T", limit, "", Json::object(), "", ""},
      {"T", "", "HTML", json("[]"), "", validation("contentFormat is invalid")},
      {"T", "", "markdown", Json::object(), "", validation("contentFormat is invalid")},
      {"T", "", "html", Json::array({metadata_over}), "", validation("metadata is too large")},
      {"T", "", "html", json("[]"), "other", validation("metadata must be an object")},
      {"T", "", "html", json("\"text\""), "", validation("metadata must be an object")},
      {"T", "", "html", metadata_over, "", validation("metadata is too large")},
      {"T", "", "html", metadata_limit, "", ""},
      {"T", "", "html", Json::object(), "other", not_found("artefact")},
      {"T", "", "html", Json::object(), "artefact:none", not_found("artefact")},
  };
  for (const Case& c : cases) {
    ArtefactDoor door;
    const std::string own = door.draft("m-1");
    const std::string other = door.draft("m-2");
    // "other" stands for the m-2 draft, whose id is known only once it is created. Both drafts
    // must exist before the dump, or their rows would count as changes.
    const std::string artefact = c.artefact.empty() ? own : c.artefact == "other" ? other : c.artefact;
    const std::string before = door.tables();
    // A correct payload to begin with; the case then sets the five values.
    const auto reply = door.save(ArtefactDoor::version("m-1", artefact, c.content, c.title,
                                                       c.format.empty() ? "html" : c.format, c.metadata));
    if (c.answer.empty()) {
      EXPECT_TRUE(reply.ok) << rejection(reply).substr(0, 200);
    } else {
      EXPECT_EQ(rejection(reply), c.answer) << c.format;
      EXPECT_EQ(door.tables(), before);
    }
  }
}

// One command writes the artefact, version 1, a pending review and the bundle row, and raises the
// revision once. The version's metadata records the full digest, while the ids of version and
// review end in its 64 digits without the "sha256:" prefix.
TEST(BundlePersist, TheFirstBundleMakesTheArtefactItsTextVersionPendingReviewAndRow) {
  ArtefactDoor door;
  const auto filed = door.file(ArtefactDoor::bundle("m-1", kDigestA, "one two  three"));
  ASSERT_TRUE(filed.ok) << filed.value.dump();
  EXPECT_EQ(filed.value["event"]["eventType"], "matterIntelligence.bundlePersisted");
  EXPECT_EQ(filed.value["revision"], 5);
  const Json& data = filed.value["data"];
  EXPECT_EQ(data["created"], true);
  EXPECT_EQ(data["artefactVersionId"], "matter-intelligence-version:" + std::string(64, 'a'));
  EXPECT_EQ(data["reviewId"], "matter-intelligence-review:" + std::string(64, 'a'));
  const std::string artefact = data["artefactId"].get<std::string>();
  EXPECT_EQ(door.column("SELECT kind || '|' || title || '|' || current_version_id FROM artefacts"),
            "matter-intelligence|Matter intelligence|" + data["artefactVersionId"].get<std::string>());
  // SQL's || yields NULL as soon as one operand is NULL, so ifnull keeps the missing created_by
  // from wiping out the whole line.
  EXPECT_EQ(door.column("SELECT version_number || '|' || content_format || '|' || word_count || '|' || "
                        "ifnull(created_by,'<null>') || '|' || metadata_json FROM artefact_versions"),
            R"(1|text|3|<null>|{"bundleDigest":")" + kDigestA + R"(","components":[]})");
  EXPECT_EQ(door.column("SELECT status || '|' || note || '|' || findings_json || '|' || ifnull(reviewer_id,'-') "
                        "FROM reviews"),
            "pending|Pending matter-intelligence review|[]|-");
  EXPECT_EQ(door.column("SELECT matter_id || '|' || artefact_id FROM matter_intelligence_bundles"), "m-1|" + artefact);

  // The same digest again: answered from the filed row, no new revision.
  const std::string before = door.tables();
  // The digest alone decides: the content differs from what was filed, yet nothing is stored, and
  // unlike a repeated ensure the revision stays at 5.
  const auto again = door.file(ArtefactDoor::bundle("m-1", kDigestA, "changed"));
  ASSERT_TRUE(again.ok) << again.value.dump();
  EXPECT_EQ(again.value["revision"], 5);
  EXPECT_EQ(again.value["data"]["created"], false);
  EXPECT_EQ(again.value["data"]["artefactId"], artefact);
  EXPECT_EQ(door.tables(), before);

  // A second bundle goes into the same artefact as version 2.
  const auto second = door.file(ArtefactDoor::bundle("m-1", kDigestB));
  ASSERT_TRUE(second.ok) << second.value.dump();
  EXPECT_EQ(second.value["data"]["artefactId"], artefact);
  EXPECT_EQ(door.column("SELECT version_number FROM artefact_versions ORDER BY version_number"), "1|2");

  const Json reviews = door.query_value(R"({"type":"versionReview","matterId":"m-1","artefactVersionId":")" +
                                       data["artefactVersionId"].get<std::string>() + "\"}");
  ASSERT_EQ(reviews["items"].size(), 1u);
  EXPECT_TRUE(reviews["items"][0]["reviewer"].is_null());
}

// Version and review ids hold the digest but no matter id, so m-2 would need ids that m-1 already
// uses. A repeat is answered from the filed row only within the same matter; here the whole
// command fails and m-2 keeps revision 9.
TEST(BundlePersist, TheSameDigestInASecondMatterFailsAndLeavesThatMatterAsItWas) {
  ArtefactDoor door;
  ASSERT_TRUE(door.file(ArtefactDoor::bundle("m-1", kDigestA)).ok);
  const std::string before = door.tables();
  EXPECT_EQ(rejection(door.file(ArtefactDoor::bundle("m-2", kDigestA))), kPersistenceFailure);
  EXPECT_EQ(door.tables(), before);
  EXPECT_EQ(door.revision_of("m-2"), 9);
}

// 10 MiB is 10 x 1024 x 1024 = 10,485,760 bytes. The content uses three-byte characters, so a
// count of characters would let the longer text through.
TEST(BundlePersist, ContentIsCountedInBytesUpToTenMebibytes) {
  for (const auto& [bytes, answer] :
       {std::pair<std::size_t, std::string>{10'485'760, ""}, {10'485'761, validation("content is too large")}}) {
    ArtefactDoor door;
    const std::string before = door.tables();
    const auto reply = door.file(ArtefactDoor::bundle("m-1", kDigestA, three_byte_text(bytes)));
    if (answer.empty()) {
      ASSERT_TRUE(reply.ok) << rejection(reply);
      // length() of a text counts characters in SQLite; the cast to BLOB makes it count bytes.
      EXPECT_EQ(door.integer("SELECT length(CAST(content AS BLOB)) FROM artefact_versions"),
                static_cast<std::int64_t>(bytes));
    } else {
      EXPECT_EQ(rejection(reply), answer);
      EXPECT_EQ(door.tables(), before);
    }
  }
}

// A filed bundle blocks the deletion instead of going with its matter, and the refusal comes back
// as the general persistence failure.
TEST(BundlePersist, AMatterHoldingAFiledBundleCannotBeDeleted) {
  ArtefactDoor door;
  ASSERT_TRUE(door.file(ArtefactDoor::bundle("m-1", kDigestA)).ok);
  const std::string before = door.tables();
  EXPECT_EQ(rejection(door.matter_command("m-1", "matter", "m-1", R"({"type":"matterDelete","id":"m-1"})")),
            kPersistenceFailure);
  EXPECT_EQ(door.tables(), before);
}

// A word is a run of characters that are not white space, with no regard to markup: "</p><p>"
// between two words does not part them, so that row counts 1.
TEST(WordCount, CountsRunsOfNonWhiteSpaceOverTheStoredText) {
  // Several literals are split after a hex escape because \x takes as many hex digits as follow:
  // "\xA0b" would be read as one escape.
  const std::pair<std::string, std::int64_t> cases[] = {
      {"", 0},
      {" \t\n\r\v\f", 0},
      {"<p>Two words</p>", 2},
      {"<p>One</p><p>paragraph</p>", 1},
      {"a\xC2\xA0" "b", 2},           // U+00A0
      {"a\xE3\x80\x80" "b", 2},       // U+3000
      {"a\xE2\x80\xA8" "b\xE2\x80\x89" "c\xC2\x85" "d", 4},  // U+2028, U+2009, U+0085
      {"a\xE2\x80\x8B" "b", 1},       // U+200B is no separator
      {"a\xE1\xA0\x8E" "b", 1},       // nor is U+180E
      {"\xFF \xFE", 2},               // stray bytes count as characters
      {"  lead and trail  ", 3},
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(count_words(text), words) << text;
}

// Long ASCII runs are read eight bytes at a time: words and separators of every kind at every offset of such
// a block, a word running across blocks, and a non-ASCII separator or letter inside one.
TEST(WordCount, CountsTheSameAtEveryOffsetOfALongText) {
  // Each body ends in a word character, which the tails rely on. In the last one \x21 is the
  // character right after the space and must not split the word either.
  const std::pair<std::string, std::int64_t> bodies[] = {
      {"one two\tthree\nfour\rfive\vsix\fseven  eight", 8},
      {"averyveryverylongwordthatcrossesblocks and\x1F" "control\x7F", 2},  // U+001F, U+007F are no separators
      {"left\xC2\xA0right and\xE2\x80\x8Bjoined", 3},
      {"x\x08y\x0Ez\x21w", 1},  // just outside U+0009 to U+000D
  };
  for (const auto& [body, words] : bodies) {
    // Leads of 0 to 15 cover each offset within an eight-byte block twice. They consist of
    // newlines or spaces, so they add no words.
    for (std::size_t lead = 0; lead < 16; ++lead) {
      for (const char* tail : {"", " ", "x", " tail"}) {
        const std::string text = std::string(lead, lead % 2 ? ' ' : '\n') + body + tail;
        const std::int64_t extra = std::string_view(tail) == " tail" ? 1 : 0;  // "x" joins the last word
        EXPECT_EQ(count_words(text), words + extra) << lead << " [" << text << "]";
      }
    }
  }
}

}  // namespace
}  // namespace tessaron::repositories
