/*
 * Checks that tombstoning a document version moves its custody bytes to the trash, marks the rows,
 * writes an audit event and raises the matter's revision in step, and that a failure or a dead
 * process leaves a state the import journal describes. Most tests import a file through the
 * fixture, call send with the revision they expect, and compare rows, files and journal stages
 * with exact values. The steps run in the order journaled, moved, custody_stage, committed, and
 * the after_step hook lets a test act between them. The flush and crash tests call
 * tombstone_version directly on a connection of their own, and the test's workspace then looks at
 * what was left behind.
 */
#include "document_foundation/operations/tombstone.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "common/span_index_match.h"
#include "document_foundation/lifecycle_fixture.h"
#include "document_foundation/operations/consistency.h"
#include "support/fault_injection.h"

namespace tessaron {
namespace {

using namespace lifecycle_testing;

// Holds only while no other file in the trash has this name. A second file with the same hash gets
// the journal id's hex digits added, so tests of that case read the path from the journal instead.
std::string trash_of(const ImportResult& r) { return ".tessaron/trash/" + r.source_hash + ".deleted"; }

struct TombstoneWorkspace : LifecycleWorkspace {
  // The expected number is the matter's revision as the caller last saw it. A stale one is
  // refused, and a success answers with the new revision, so a test that sends twice must pass the
  // raised number the second time.
  Result<std::int64_t, NativeError> send(const std::string& version, std::int64_t expected,
                                         const TombstoneOptions& options = {}) {
    return tombstone_document_version(state, store, "main", {folder, version, expected}, options);
  }
  // Two spans of the version with their index rows.
  void add_spans(const ImportResult& r) {
    // Both spans run from 0 to 6 because 'span 0' and 'span 1' are six characters long.
    for (int ordinal = 0; ordinal < 2; ++ordinal) {
      const std::string o = std::to_string(ordinal);
      sql("INSERT INTO extraction_spans (matter_id, document_id, document_version_id, ordinal, page, source_hash, "
          "text, start_offset, end_offset) VALUES ('" + std::string(kMatter) + "', '" + r.document_id + "', '" +
          r.document_version_id + "', " + o + ", 1, '" + r.source_hash + "', 'span " + o + "', 0, 6)");
      // The index row takes its rowid and span_id from max(id), so it must be inserted directly
      // after its own span. Inserting both spans first would tie both index rows to the second
      // one.
      sql("INSERT INTO extraction_spans_fts (rowid, text, matter_tag, matter_id, document_id, document_version_id, "
          "page, paragraph, source_hash, span_id) VALUES ((SELECT max(id) FROM extraction_spans), 'span " + o + "', '" +
          span_index_matter_tag(kMatter) + "', '" + std::string(kMatter) + "', '" + r.document_id + "', '" +
          r.document_version_id + "', 1, NULL, '" + r.source_hash + "', (SELECT max(id) FROM extraction_spans))");
    }
  }
  // Filters on 'delete' because imports write to the same table. Rowid order lists the attempts in
  // the order they began, one stage for each attempt.
  std::vector<std::string> journal() {
    return rows("SELECT stage FROM document_import_journal WHERE operation = 'delete' ORDER BY rowid");
  }
  std::vector<std::string> problems() {
    std::vector<std::string> found;
    on_connection([&](db::Connection& c) {
      // A failed ASSERT in here leaves only the lambda, so problems() would still return an empty
      // list. The test fails through the recorded assertion, not through the comparison that
      // follows.
      auto audited = validate_custody_consistency(folder, c);
      ASSERT_TRUE(audited) << audited.error();
      found = audited.value();
    });
    return found;
  }
};

TEST(DocumentTombstoneTest, TombstonesTheVersionAndItsDocumentAndMovesTheBytesToTheTrash) {
  TombstoneWorkspace w;
  const std::string bytes = testing_support::sample_pdf("gone");
  const ImportResult r = w.import("gone.pdf", bytes);
  w.add_spans(r);
  // The one import brought the matter to revision 1, so 1 is the number to expect and 2 is the
  // answer.
  auto answer = w.send(r.document_version_id, 1);
  ASSERT_TRUE(answer) << outcome(answer);
  EXPECT_EQ(answer.value(), 2);
  EXPECT_EQ(w.revision_of(kMatter), 2);

  EXPECT_FALSE(fs::exists(w.at(r.custody_path)));
  EXPECT_EQ(w.bytes_at(trash_of(r)), bytes);
  EXPECT_EQ(w.text("SELECT lifecycle_state FROM document_versions"), "tombstoned");
  EXPECT_EQ(w.rows("SELECT lifecycle_state || '|' || current_version_id || '|' || (tombstoned_at IS NOT NULL) "
                   "FROM documents"),
            std::vector<std::string>{"tombstoned|" + r.document_version_id + "|1"});
  // The span rows stay with the tombstoned version. Only their index rows go, which takes the text
  // out of the full-text search.
  EXPECT_EQ(w.count("extraction_spans"), 2);
  EXPECT_EQ(w.count("extraction_spans_fts"), 0);
  // In a delete entry the source is the old custody path and custody_path holds the place in the
  // trash. The ifnull calls are needed because joining a NULL with || would turn the whole row
  // into NULL.
  EXPECT_EQ(w.rows("SELECT operation || '|' || matter_id || '|' || document_id || '|' || document_version_id || '|' || "
                   "source_path || '|' || ifnull(staging_path, 'null') || '|' || custody_path || '|' || source_hash || "
                   "'|' || ifnull(size_bytes, 'null') || '|' || stage || '|' || ifnull(error, 'null') "
                   "FROM document_import_journal WHERE operation = 'delete'"),
            std::vector<std::string>{"delete|" + std::string(kMatter) + "|" + r.document_id + "|" +
                                     r.document_version_id + "|" + r.custody_path + "|null|" + trash_of(r) + "|" +
                                     r.source_hash + "|null|finalized|null"});
  // The prefix is 16 characters long and 32 hex digits follow. The test of two matters relies on
  // this when it cuts the digits out with substr(id, 17).
  EXPECT_TRUE(std::regex_match(w.text("SELECT id FROM document_import_journal WHERE operation = 'delete'"),
                               std::regex("document-delete:[0-9a-f]{32}")));
  // The event carries the revision after the change, 2 and not 1. The closing '--' is one dash for
  // the null actor_id and one for the null command_id.
  EXPECT_EQ(w.rows("SELECT event_type || '|' || actor_type || '|' || entity_type || '|' || entity_id || '|' || "
                   "payload_json || '|' || revision || '|' || ifnull(actor_id, '-') || ifnull(command_id, '-') "
                   "FROM audit_events WHERE event_type = 'document.tombstoned'"),
            std::vector<std::string>{"document.tombstoned|local-user|document-version|" + r.document_version_id +
                                     "|{\"sourceHash\":\"" + r.source_hash + "\",\"trashPath\":\"" + trash_of(r) +
                                     "\"}|2|--"});
  // The tombstoned version's spans without index rows are no damage.
  EXPECT_EQ(w.problems(), std::vector<std::string>{});
}

TEST(DocumentTombstoneTest, AVersionThatIsNotCurrentLeavesItsDocumentActive) {
  TombstoneWorkspace w;
  const ImportResult first = w.import("a.txt", "first");
  const ImportResult second = w.import("a2.txt", "second", kMatter, first.document_id);
  // Two imports into the same matter have raised its revision to 2. The first version is no longer
  // current, so the document has to stay active and keep pointing at the second.
  ASSERT_TRUE(w.send(first.document_version_id, 2));
  EXPECT_EQ(w.rows("SELECT lifecycle_state || '|' || ifnull(tombstoned_at, 'null') || '|' || current_version_id "
                   "FROM documents"),
            std::vector<std::string>{"active|null|" + second.document_version_id});
  EXPECT_EQ(w.rows("SELECT lifecycle_state FROM document_versions ORDER BY version_number"),
            (std::vector<std::string>{"tombstoned", "active"}));
  EXPECT_EQ(w.problems(), std::vector<std::string>{});
}

TEST(DocumentTombstoneTest, RefusalsBeforeAnyWriteLeaveNothing) {
  TombstoneWorkspace w;
  const ImportResult r = w.import("a.txt", "kept");
  const std::string before = w.snapshot();
  // The conflict answer carries the matter's real revision, 1, whether the caller's number was too
  // low or too high, so the caller can see where the matter stands.
  EXPECT_EQ(outcome(w.send(r.document_version_id, 0)), "REVISION_CONFLICT 1");
  EXPECT_EQ(outcome(w.send(r.document_version_id, 2)), "REVISION_CONFLICT 1");
  // The revision 0 is wrong here too, yet the answer is not a conflict: the version is looked up
  // before the revision is compared.
  EXPECT_EQ(outcome(w.send("document-version:none", 0)),
            std::string("DOCUMENT_FOUNDATION_FAILED: ") + kTombstoneVersionNotFound);
  EXPECT_EQ(outcome(w.send("", 1)), std::string("DOCUMENT_FOUNDATION_FAILED: ") + kTombstoneVersionNotFound);
  // The window 'other' was never approved for this folder. That refusal has a different error code
  // from the ones the tombstone itself gives.
  EXPECT_EQ(outcome(tombstone_document_version(w.state, w.store, "other", {w.folder, r.document_version_id, 1})),
            std::string("NATIVE_COMMAND_FAILED: ") + kWorkspaceNotApproved);
  EXPECT_EQ(w.snapshot(), before);
  EXPECT_EQ(w.journal(), std::vector<std::string>{});
  EXPECT_EQ(w.bytes_at(r.custody_path), "kept");
  // Even the trash folder is missing, so it is not created until a call gets past these checks.
  EXPECT_FALSE(fs::exists(w.at(".tessaron/trash")));
}

TEST(DocumentTombstoneTest, SharedCustodyKeepsItsBytes) {
  TombstoneWorkspace w;
  const ImportResult r = w.import("a.txt", "shared bytes");
  // A second live version of another document that names the same custody file.
  w.sql("INSERT INTO documents (id, matter_id, path, name, extension, size_bytes, fingerprint) "
        "VALUES ('document:twin', 'matter:one', 'twin', 'twin.txt', 'txt', 12, '" + r.source_hash + "')");
  // The twin row repeats the imported version's custody_path and source_hash, which makes it a
  // second live owner of the one file. Its size of 12 is the length of 'shared bytes'.
  w.sql("INSERT INTO document_versions (id, document_id, version_number, path, name, extension, size_bytes, "
        "fingerprint, mime_type, source_hash, custody_path, finalized_at) VALUES ('document-version:twin', "
        "'document:twin', 1, '" + r.custody_path + "', 'twin.txt', 'txt', 12, 'f', 'text/plain', '" + r.source_hash +
        "', '" + r.custody_path + "', datetime('now'))");
  std::vector<TombstoneStep> steps;
  TombstoneOptions options;
  options.after_step = [&](TombstoneStep step) { steps.push_back(step); };
  ASSERT_TRUE(w.send(r.document_version_id, 1, options));
  // The steps moved and custody_stage are not reported, because the file stays where it is while
  // another live version names it. The journal entry still goes on to 'finalized'.
  EXPECT_EQ(steps, (std::vector<TombstoneStep>{TombstoneStep::journaled, TombstoneStep::committed}));
  EXPECT_EQ(w.bytes_at(r.custody_path), "shared bytes");
  EXPECT_TRUE(w.trash().empty());
  EXPECT_EQ(w.journal(), std::vector<std::string>{"finalized"});
  // The audit payload names the trash path even though no file was put there in this case. A
  // reader of the event cannot take it as proof that the bytes moved.
  EXPECT_EQ(w.text("SELECT payload_json FROM audit_events WHERE event_type = 'document.tombstoned'"),
            "{\"sourceHash\":\"" + r.source_hash + "\",\"trashPath\":\"" + trash_of(r) + "\"}");
}

TEST(DocumentTombstoneTest, TwoMattersWithTheSameBytesKeepBothTrashCopies) {
  TombstoneWorkspace w;
  w.add_matter("matter:two");
  const ImportResult one = w.import("a.txt", "same bytes");
  const ImportResult two = w.import("b.txt", "same bytes", "matter:two");
  // Custody keeps a file for each matter, but both matters share one trash folder whose names are
  // built from the hash. Equal bytes therefore meet there under the same name.
  ASSERT_NE(one.custody_path, two.custody_path);
  // Revisions are counted for each matter, so the first tombstone does not move the second matter
  // on and both calls expect 1.
  ASSERT_TRUE(w.send(one.document_version_id, 1));
  ASSERT_TRUE(w.send(two.document_version_id, 1));
  const std::string of_two = " FROM document_import_journal WHERE operation = 'delete' AND document_version_id = '" +
                             two.document_version_id + "'";
  const std::string second = w.text("SELECT custody_path" + of_two);
  // Skips the 16 characters of 'document-delete:' and keeps the 32 hex digits that make the second
  // trash name unique.
  const std::string journal_hex = w.text("SELECT substr(id, 17)" + of_two);
  EXPECT_EQ(second, ".tessaron/trash/" + two.source_hash + "-" + journal_hex + ".deleted");
  // The longer name comes first because '-' sorts before '.' in byte order.
  EXPECT_EQ(w.trash(), (std::vector<std::string>{one.source_hash + "-" + journal_hex + ".deleted",
                                                 one.source_hash + ".deleted"}));
  EXPECT_EQ(w.bytes_at(trash_of(one)), "same bytes");
  EXPECT_EQ(w.bytes_at(second), "same bytes");
  EXPECT_EQ(w.text("SELECT payload_json FROM audit_events WHERE entity_id = '" + two.document_version_id +
                   "' AND event_type = 'document.tombstoned'"),
            "{\"sourceHash\":\"" + two.source_hash + "\",\"trashPath\":\"" + second + "\"}");
}

TEST(DocumentTombstoneTest, AFailureAfterTheJournalMovesTheBytesBackAndRollsTheEntryBack) {
  TombstoneWorkspace w;
  const ImportResult r = w.import("a.txt", "comes back");
  // Another connection moves the matter on between the first revision check and the transaction.
  ASSERT_TRUE(approve_workspace_for_window(w.state, "other", w.folder));
  // The second window gives a connection apart from the one that send uses, so the hook can write
  // while the tombstone is halfway through.
  auto other = open_workspace_connection(w.state, w.store, "other", w.folder);
  ASSERT_TRUE(other);
  TombstoneOptions racing;
  racing.after_step = [&](TombstoneStep step) {
    // This step lies after the move and before the transaction, the gap in which a change by
    // someone else can still slip in. The update below raises the revision from 1 to 2, and the
    // second check inside the transaction then finds that 1 no longer holds.
    if (step != TombstoneStep::custody_stage) return;
    EXPECT_FALSE(fs::exists(w.at(r.custody_path)));
    auto lock = other.value()->lock();
    ASSERT_TRUE(lock);
    ASSERT_TRUE(run_sql(lock.value().connection(),
                        "UPDATE domain_revisions SET revision = revision + 1 WHERE scope_id = ?1", kMatter));
  };
  EXPECT_EQ(outcome(w.send(r.document_version_id, 1, racing)),
            std::string("DOCUMENT_FOUNDATION_FAILED: ") + kTombstoneRevisionChanged);
  EXPECT_EQ(w.bytes_at(r.custody_path), "comes back");
  EXPECT_TRUE(w.trash().empty());
  EXPECT_EQ(w.journal(), std::vector<std::string>{"rolled_back"});
  EXPECT_EQ(w.text("SELECT lifecycle_state FROM document_versions"), "active");

  // A statement of the transaction that fails: the audit insert, refused by a trigger of this connection.
  w.sql("CREATE TEMP TRIGGER refuse_audit BEFORE INSERT ON audit_events BEGIN SELECT RAISE(ABORT, 'injected'); END");
  // Expects 2 because the other connection's update stayed when the tombstone was rolled back. A
  // temporary trigger is seen only by the connection that made it, so this works because w.sql and
  // send share one.
  EXPECT_EQ(outcome(w.send(r.document_version_id, 2)), "DOCUMENT_FOUNDATION_FAILED: injected");
  w.sql("DROP TRIGGER temp.refuse_audit");
  EXPECT_EQ(w.bytes_at(r.custody_path), "comes back");
  EXPECT_TRUE(w.trash().empty());
  EXPECT_EQ(w.journal(), (std::vector<std::string>{"rolled_back", "rolled_back"}));
  EXPECT_EQ(w.rows("SELECT lifecycle_state FROM document_versions UNION ALL SELECT lifecycle_state FROM documents"),
            (std::vector<std::string>{"active", "active"}));
  // The 2 comes from the other connection alone. The failed transaction took back its own revision
  // step, and the single audit event is the import's.
  EXPECT_EQ(w.revision_of(kMatter), 2);
  EXPECT_EQ(w.count("audit_events"), 1);

  // The journal's step to 'custody' after the move, refused: the bytes do not stay in the trash.
  w.sql("CREATE TEMP TRIGGER refuse_stage BEFORE UPDATE OF stage ON document_import_journal "
        "WHEN NEW.stage = 'custody' BEGIN SELECT RAISE(ABORT, 'stage refused'); END");
  // The trigger refuses only the change to 'custody'. The later update to 'rolled_back' passes its
  // WHEN clause, so the entry can still be closed.
  EXPECT_EQ(outcome(w.send(r.document_version_id, 2)), "DOCUMENT_FOUNDATION_FAILED: stage refused");
  w.sql("DROP TRIGGER temp.refuse_stage");
  EXPECT_EQ(w.bytes_at(r.custody_path), "comes back");
  EXPECT_TRUE(w.trash().empty());
  // The journal keeps the bare message without the code in front of it, one for each of the three
  // attempts.
  EXPECT_EQ(w.rows("SELECT stage || '|' || error FROM document_import_journal WHERE operation = 'delete' ORDER BY rowid"),
            (std::vector<std::string>{"rolled_back|" + std::string(kTombstoneRevisionChanged), "rolled_back|injected",
                                      "rolled_back|stage refused"}));
  EXPECT_EQ(w.text("SELECT lifecycle_state FROM document_versions"), "active");
  EXPECT_EQ(w.problems(), std::vector<std::string>{});
}

TEST(DocumentTombstoneTest, TheMoveIsFlushedBeforeItIsRecordedAndAFailedFlushPutsTheBytesBack) {
  TombstoneWorkspace w;
  const ImportResult r = w.import("a.txt", "flushed");
  // Every fsync fails from the tombstone's start: the first is the trash folder's, after the move.
  const int answered = testing_support::run_with_injected_fault("fsync:error=EIO", [&](const auto& faults_on) {
    // State and connection are made anew here and not taken from the workspace. Each early return
    // has a number of its own, so the value checked below tells which stage went wrong.
    NativeState state{make_authorization_registry()};
    if (!approve_workspace_for_window(state, "main", w.folder)) return 4;
    auto handle = open_workspace_connection(state, w.store, "main", w.folder);
    if (!handle) return 5;
    auto lock = handle.value()->lock();
    if (!lock) return 5;
    // Switched on only once the connection is open and locked, so that a failing fsync belongs to
    // the tombstone and not to the setup.
    faults_on();
    auto done = tombstone_version(w.folder, {w.folder, r.document_version_id, 1}, lock.value().connection());
    if (done) return 6;
    // Calling rfind with position 0 tests for a prefix. The system's own text after the colon is
    // left out of the comparison.
    return done.error().message.rfind("Unable to move custody bytes to trash: ", 0) == 0 ? 0 : 7;
  });
  EXPECT_EQ(answered, 0) << "6: the tombstone succeeded without a flush, 7: it failed elsewhere";
  EXPECT_EQ(w.bytes_at(r.custody_path), "flushed");
  EXPECT_TRUE(w.trash().empty());
  EXPECT_EQ(w.journal(), std::vector<std::string>{"rolled_back"});
  EXPECT_EQ(w.text("SELECT lifecycle_state FROM document_versions"), "active");
}

TEST(DocumentTombstoneTest, AVersionOutsideCustodyChangesRowsOnly) {
  TombstoneWorkspace w;
  const ImportResult r = w.import("a.txt", "custody");
  // The file lies outside .tessaron and the row below has no source_hash. Its size of 19 is the
  // length of this text.
  const std::string own = w.temp.make_file("home/own.txt", "the user's own file");
  w.sql("INSERT INTO document_versions (id, document_id, version_number, path, name, extension, size_bytes, "
        "fingerprint, mime_type, custody_path) VALUES ('document-version:attached', '" + r.document_id +
        "', 2, '" + own + "', 'own.txt', 'txt', 19, 'f', 'text/plain', '" + own + "')");
  // The row was inserted by plain SQL, which does not raise the revision, so the matter still
  // stands at 1 after its single import.
  ASSERT_TRUE(w.send("document-version:attached", 1));
  EXPECT_EQ(testing_support::read_file(own), "the user's own file");
  EXPECT_TRUE(w.trash().empty());
  // With no bytes to move there is nothing to recover, so no journal entry is written. The audit
  // event is still made, with null for both the hash and the path.
  EXPECT_EQ(w.journal(), std::vector<std::string>{});
  EXPECT_EQ(w.text("SELECT lifecycle_state FROM document_versions WHERE id = 'document-version:attached'"),
            "tombstoned");
  EXPECT_EQ(w.text("SELECT payload_json FROM audit_events WHERE event_type = 'document.tombstoned'"),
            "{\"sourceHash\":null,\"trashPath\":null}");
  EXPECT_EQ(w.problems(), std::vector<std::string>{});
}

TEST(DocumentTombstoneTest, AVersionTombstonedTwiceFindsItsBytesGone) {
  TombstoneWorkspace w;
  const ImportResult r = w.import("a.txt", "once");
  ASSERT_TRUE(w.send(r.document_version_id, 1));
  // A tombstoned version is still found, so the second call passes the revision check, writes its
  // journal entry and fails only at the move, as the source is already in the trash. The first
  // trash copy and the revision stay as they were.
  EXPECT_EQ(outcome(w.send(r.document_version_id, 2)),
            "DOCUMENT_FOUNDATION_FAILED: Unable to move custody bytes to trash: No such file or directory (os error 2)");
  EXPECT_EQ(w.journal(), (std::vector<std::string>{"finalized", "rolled_back"}));
  EXPECT_EQ(w.trash(), std::vector<std::string>{r.source_hash + ".deleted"});
  EXPECT_EQ(w.revision_of(kMatter), 2);
}

// ---- Interruptions: a child stopped dead after a step leaves what the journal says ----

TEST(DocumentTombstoneCrashTest, AKillAfterAStepLeavesTheJournalBytesAndVersionAsTheStageSays) {
  // In the second row the bytes are in the trash while the journal still says 'intent', since the
  // stage is written after the move. Recovery therefore cannot tell from 'intent' alone where the
  // file is and has to look on disk.
  const struct {
    TombstoneStep step;
    const char* journal;
    bool in_trash;
    const char* version;
  } cases[] = {
      {TombstoneStep::journaled, "intent", false, "active"},
      {TombstoneStep::moved, "intent", true, "active"},
      {TombstoneStep::custody_stage, "custody", true, "active"},
      {TombstoneStep::committed, "finalized", true, "tombstoned"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("killed after step " + std::to_string(static_cast<int>(c.step)));
    TombstoneWorkspace w;
    const ImportResult r = w.import("c.txt", "interrupted");
    // The import is done before the fork, so both processes work on the same folder. An SQLite
    // connection must not be carried over a fork, which is why the child opens its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A connection of the child's own, as another process would open it.
      NativeState state{make_authorization_registry()};
      // The child leaves through _exit so that no destructor runs. A normal return would go on
      // into the test framework and clean up the workspace the parent still has to inspect.
      if (!approve_workspace_for_window(state, "main", w.folder)) _exit(4);
      auto handle = open_workspace_connection(state, w.store, "main", w.folder);
      if (!handle) _exit(5);
      auto lock = handle.value()->lock();
      if (!lock) _exit(6);
      TombstoneOptions options;
      options.after_step = [&](TombstoneStep step) {
        // Ends the process in the middle of the call with no rollback and no unwinding, which
        // stands in for a kill at this exact step.
        if (step == c.step) _exit(0);
      };
      (void)tombstone_version(w.folder, {w.folder, r.document_version_id, 1}, lock.value().connection(), options);
      // Reached only if the tombstone returned without reporting the wanted step. The parent
      // accepts nothing but exit code 0, so this fails the case.
      _exit(3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not reach the step";
    EXPECT_EQ(w.journal(), std::vector<std::string>{c.journal});
    EXPECT_EQ(fs::exists(w.at(trash_of(r))), c.in_trash);
    EXPECT_EQ(fs::exists(w.at(r.custody_path)), !c.in_trash);
    EXPECT_EQ(w.bytes_at(c.in_trash ? trash_of(r) : r.custody_path), "interrupted");
    EXPECT_EQ(w.text("SELECT lifecycle_state FROM document_versions"), c.version);
    // The revision rises in the same transaction that marks the version, so a child stopped before
    // the commit leaves it at 1.
    EXPECT_EQ(w.revision_of(kMatter), c.step == TombstoneStep::committed ? 2 : 1);
    // The journal names where the bytes were and where they went, for the recovery command.
    EXPECT_EQ(w.rows("SELECT source_path || '|' || custody_path FROM document_import_journal WHERE operation = 'delete'"),
              std::vector<std::string>{r.custody_path + "|" + trash_of(r)});
  }
}

}  // namespace
}  // namespace tessaron
