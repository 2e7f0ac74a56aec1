/*
 * Checks saving, loading and removing draft checkpoints against a real workspace database, through
 * the free functions that take the workspace state, store, window name and scope. The fixture
 * supplies a folder and two matters, sends its save and load calls through the window "main", and
 * reads the table directly with SQL, so a refusal can be shown to have left no row. A load has two
 * layers: the Result tells whether the call worked, and the optional inside it whether a
 * checkpoint exists. Errors are compared by their text, so a change of wording or of the order of
 * checks shows up here.
 */
#include "native_services/draft_recovery.h"

#include <gtest/gtest.h>

#include <string>

#include "secure_storage/workspace_connection.h"
#include "support/repository_workspace.h"

namespace tessaron {
namespace {

using repositories::testing::RepositoryWorkspace;

// A workspace with two matters, and the three commands on its window "main".
struct Checkpoints : RepositoryWorkspace {
  // A save needs an existing matter row, so both matters are in place before a test body runs.
  Checkpoints() {
    add_matter("m-1");
    add_matter("m-2");
  }
  // The helper takes the key first, but the aggregate is filled as folder, matter, key. Both are
  // strings, so swapping them would still compile.
  DraftRecoveryScope scope(std::string key, std::string matter = "m-1") { return {folder, std::move(matter), std::move(key)}; }
  Result<std::string, std::string> save(const DraftRecoveryScope& s, std::string_view title, std::string_view content) {
    return save_draft_recovery(state, store, "main", s, title, content);
  }
  Result<std::optional<DraftRecoveryCheckpoint>, std::string> load(const DraftRecoveryScope& s) {
    return load_draft_recovery(state, store, "main", s);
  }
  // Every checkpoint row as "scope|matter|title|content bytes".
  std::string rows() {
    std::string all;
    on_connection([&](db::Connection& c) {
      // group_concat gives NULL over no rows, and ifnull turns that into the empty string the
      // tests expect. The cast to BLOB makes length count bytes; on text it would count characters
      // and stop at the first NUL. A failed query returns its error text, so it cannot pass for an
      // empty table.
      auto part = db::query_text(c,
                                 "SELECT ifnull(group_concat(scope_key || '|' || matter_id || '|' || title || '|' || "
                                 "length(CAST(content AS BLOB)), ';'), '') FROM draft_recovery");
      all = part.ok() ? part.value() : part.error();
    });
    return all;
  }
};

// Each round appends one character that takes three bytes in UTF-8, so byte and character counts
// differ.
std::string three_byte(std::size_t characters) {
  std::string text;
  for (std::size_t i = 0; i < characters; ++i) text += "\xE2\x82\xAC";
  return text;
}

TEST(DraftRecovery, LimitsCountBytesAndComeBeforeTheWorkspace) {
  struct Case {
    std::string key;
    std::string title;
    std::size_t content_bytes;
    bool saved;
  };
  // The cases sit on both sides of each limit: 500 bytes for key and title, 1,500,000 for content.
  // 166 three-byte characters plus two ASCII letters make 498 + 2 = 500 bytes and pass, while 167
  // make 501 and fail although they are far fewer than 500 characters.
  const Case cases[] = {
      {std::string(500, 'k'), std::string(500, 't'), 1'500'000, true},
      {std::string(501, 'k'), "", 0, false},
      {three_byte(166) + "kk", three_byte(166) + "tt", 0, true},
      {three_byte(167), "", 0, false},
      {"k", three_byte(167), 0, false},  // 167 characters, 501 bytes
      {"k", std::string(500, 'x').replace(0, 1, "\xC3\xA9"), 0, false},  // 500 characters, 501 bytes
      {"k", "", 1'500'001, false},
  };
  for (const Case& c : cases) {
    // A fresh workspace for each case keeps an earlier saved row from showing up in the check for
    // an empty table.
    Checkpoints workspace;
    const std::string content(c.content_bytes, 'c');
    const auto saved = workspace.save(workspace.scope(c.key), c.title, content);
    if (c.saved) {
      ASSERT_TRUE(saved.ok()) << saved.error();
      const auto loaded = workspace.load(workspace.scope(c.key));
      ASSERT_TRUE(loaded.ok() && loaded.value());
      EXPECT_EQ(loaded.value()->title, c.title);
      EXPECT_EQ(loaded.value()->content.size(), c.content_bytes);
      // A save returns the timestamp it stored, and a later load must give back the same one.
      EXPECT_EQ(loaded.value()->saved_at, saved.value());
    } else {
      ASSERT_FALSE(saved.ok());
      EXPECT_EQ(saved.error(), kDraftRecoveryLimitText);
      EXPECT_EQ(workspace.rows(), "");
    }
  }

  // A window for which the workspace was never approved: the limit is still the answer, and a checkpoint
  // within the limits gets the connection's own refusal.
  Checkpoints workspace;
  const DraftRecoveryScope scope = workspace.scope("k");
  const auto refused = save_draft_recovery(workspace.state, workspace.store, "other", scope, "", std::string(1'500'001, 'c'));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), kDraftRecoveryLimitText);
  // Opening the connection directly yields the refusal text that save and load are then expected
  // to pass on unchanged.
  const auto opened = open_workspace_connection(workspace.state, workspace.store, "other", workspace.folder);
  ASSERT_FALSE(opened.ok());
  const auto unapproved = save_draft_recovery(workspace.state, workspace.store, "other", scope, "", "");
  ASSERT_FALSE(unapproved.ok());
  EXPECT_EQ(unapproved.error(), opened.error().message);
  const auto load = load_draft_recovery(workspace.state, workspace.store, "other", scope);
  ASSERT_FALSE(load.ok());
  EXPECT_EQ(load.error(), opened.error().message);
}

TEST(DraftRecovery, AScopeKeyNamesOneCheckpoint) {
  // The key with a NUL is built with an explicit length of 3, since otherwise it would end at "a".
  // The bytes C2 85 encode the control character U+0085, so control characters beyond ASCII are
  // refused too. One or two dots are refused, but three dots and slashes are allowed.
  const struct {
    std::string key;
    bool saved;
  } cases[] = {
      {"", false},
      {"   ", false},
      {".", false},
      {"..", false},
      {std::string("a\0b", 3), false},
      {"a\nb", false},
      {"a\x7f", false},
      {"a\xC2\x85", false},
      // The window's own keys: the workspace folder, the user and the matter.
      {"/home/lawyer/cases::user-1::m-1", true},
      {"a/b", true},
      {"...", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Checkpoints workspace;
    const auto saved = workspace.save(workspace.scope(c.key), "Title", "<p>text</p>");
    EXPECT_EQ(saved.ok(), c.saved);
    if (!c.saved) {
      EXPECT_EQ(saved.error(), "Draft recovery scope key is invalid");
      EXPECT_EQ(workspace.rows(), "");
    }
  }
}

TEST(DraftRecovery, ASaveReplacesTheScopesCheckpointOfItsMatterOnly) {
  Checkpoints workspace;
  const auto first = workspace.save(workspace.scope("s"), "First", "<p>one</p>");
  ASSERT_TRUE(first.ok()) << first.error();
  // The returned time is compared as text with SQLite's UTC clock, with two minutes of slack
  // either way.
  EXPECT_EQ(workspace.integer(("SELECT '" + first.value() +
                               "' BETWEEN datetime('now','-120 seconds') AND datetime('now','+120 seconds')")
                                  .c_str()),
            1);
  const auto second = workspace.save(workspace.scope("s"), "Second", "<p>two</p>");
  ASSERT_TRUE(second.ok()) << second.error();
  // Both saves can fall within the same second, so equal timestamps are accepted.
  EXPECT_LE(first.value(), second.value());
  EXPECT_EQ(workspace.rows(), "s|m-1|Second|10");

  // The same scope key for another matter: that row stays, the save answers the no-row text.
  const auto foreign = workspace.save(workspace.scope("s", "m-2"), "Foreign", "x");
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error(), db::kNoRowsText);
  EXPECT_EQ(workspace.rows(), "s|m-1|Second|10");
  const auto invisible = workspace.load(workspace.scope("s", "m-2"));
  ASSERT_TRUE(invisible.ok());
  EXPECT_FALSE(invisible.value());
  // Removing under the wrong matter succeeds but deletes nothing.
  ASSERT_TRUE(remove_draft_recovery(workspace.state, workspace.store, "main", workspace.scope("s", "m-2")).ok());
  EXPECT_EQ(workspace.rows(), "s|m-1|Second|10");

  ASSERT_TRUE(remove_draft_recovery(workspace.state, workspace.store, "main", workspace.scope("s")).ok());
  EXPECT_EQ(workspace.rows(), "");
  const auto gone = workspace.load(workspace.scope("s"));
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(gone.value());
  EXPECT_TRUE(remove_draft_recovery(workspace.state, workspace.store, "main", workspace.scope("never")).ok());
}

TEST(DraftRecovery, NeedsAMatterRowAndGoesWithItsMatter) {
  Checkpoints workspace;
  const auto unknown = workspace.save(workspace.scope("s", "m-404"), "T", "C");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "Draft recovery requires an existing active matter");
  EXPECT_EQ(workspace.rows(), "");

  // A disposed matter still accepts a checkpoint, despite the word "active" in the error text;
  // only a missing row is refused.
  workspace.on_connection([](db::Connection& c) {
    ASSERT_TRUE(c.execute_batch("UPDATE matters SET status='Disposed' WHERE id='m-2'").ok());
  });
  ASSERT_TRUE(workspace.save(workspace.scope("s", "m-2"), "T", "C").ok());
  ASSERT_TRUE(workspace.save(workspace.scope("t", "m-1"), "T", "C").ok());
  workspace.on_connection([](db::Connection& c) { ASSERT_TRUE(c.execute_batch("DELETE FROM matters WHERE id='m-2'").ok()); });
  // Deleting m-2 takes its checkpoint along and leaves that of m-1.
  EXPECT_EQ(workspace.rows(), "t|m-1|T|1");
  const auto loaded = workspace.load(workspace.scope("s", "m-2"));
  ASSERT_TRUE(loaded.ok());
  EXPECT_FALSE(loaded.value());
}

TEST(DraftRecovery, TextsAreStoredExactlyAsSentNulBytesIncluded) {
  Checkpoints workspace;
  const std::string title("ti\0tle", 6);
  // The length 12 covers the inner NUL, the written trailing NUL and the literal's own terminator,
  // so a text cut at any NUL would fail the comparison.
  const std::string content("<p>a\0b</p>\0", 12);
  // The empty pair shows that a checkpoint with empty texts is still found, not reported as
  // absent.
  for (const auto& [key, t, c] : {std::tuple{std::string("empty"), std::string(), std::string()},
                                  std::tuple{std::string("key"), title, content}}) {
    ASSERT_TRUE(workspace.save(workspace.scope(key), t, c).ok());
    const auto loaded = workspace.load(workspace.scope(key));
    ASSERT_TRUE(loaded.ok() && loaded.value()) << (loaded.ok() ? "none" : loaded.error());
    EXPECT_EQ(loaded.value()->title, t);
    EXPECT_EQ(loaded.value()->content, c);
  }
  // "k" is only the beginning of the stored "key", so this load finds nothing: keys match whole.
  const auto prefix = workspace.load(workspace.scope("k"));
  ASSERT_TRUE(prefix.ok());
  EXPECT_FALSE(prefix.value());
}

TEST(DraftRecovery, ABrokenConnectionLockAnswersTheLockError) {
  Checkpoints workspace;
  auto handle = open_workspace_connection(workspace.state, workspace.store, "main", workspace.folder);
  ASSERT_TRUE(handle.ok());
  // The later calls open the workspace themselves, yet must meet this same broken lock.
  handle.value()->break_lock_for_test();
  const auto cause = handle.value()->lock();
  ASSERT_FALSE(cause.ok());
  // The expected text is built from the lock's own error, so only the prefix is fixed here.
  const std::string expected = "Database lock error: " + cause.error();
  const auto saved = workspace.save(workspace.scope("s"), "T", "C");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), expected);
  const auto loaded = workspace.load(workspace.scope("s"));
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), expected);
  const auto removed = remove_draft_recovery(workspace.state, workspace.store, "main", workspace.scope("s"));
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error(), expected);
}

}  // namespace
}  // namespace tessaron
