/*
 * Drives the document job commands for get, cancel and run-next against a real workspace and
 * checks their answers. Each test imports documents, which leaves a job waiting for each one, then
 * acts on the jobs through wrappers that supply the shared state, store and folder. Answers are
 * compared as short texts or JSON, and the job rows are read back with SQL to show what a command
 * did or did not write.
 */
#include "document_foundation/job_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "document_foundation/extraction_workspace.h"
#include "support/document_samples.h"

namespace tessaron {
namespace {

using testing_support::ExtractionWorkspace;

struct JobWorkspace : ExtractionWorkspace {
  // The window is a parameter because access is approved per window; a name other than "main"
  // reaches the refusal.
  Result<Json, NativeError> get(const std::string& job_id, const std::string& window = "main") {
    return get_document_job(state, store, window, JobInput{folder, job_id});
  }
  Result<Json, NativeError> cancel(const std::string& job_id) {
    return cancel_document_job(state, store, "main", JobInput{folder, job_id});
  }
  Result<Json, NativeError> run_next(const std::string& window = "main") {
    return run_next_document_job(state, store, window, folder, {});
  }
};

// A success prints its JSON, so a command that answers nothing gives "ok null" and cannot be
// mistaken for an error text.
std::string message_of(const Result<Json, NativeError>& result) {
  if (result) return "ok " + result.value().dump();
  return result.error().code + ": " + result.error().details.value("message", "");
}

TEST(DocumentJobCommandsTest, ACancelledPendingJobEndsCancelledWhenTheRunnerReachesIt) {
  JobWorkspace w;
  const ImportResult r = w.import("a.txt", "some text");
  EXPECT_EQ(message_of(w.cancel(r.job_id)), "ok null");
  // Cancelling twice succeeds both times, as the job is still pending and only its flag is set.
  EXPECT_EQ(message_of(w.cancel(r.job_id)), "ok null");
  EXPECT_EQ(w.get(r.job_id).value().dump(), "{\"id\":\"" + r.job_id + "\",\"documentVersionId\":\"" +
                                                r.document_version_id +
                                                "\",\"status\":\"pending\",\"progress\":0,\"cancelRequested\":true,"
                                                "\"error\":null}");
  auto ran = w.run_next();
  ASSERT_TRUE(ran.ok());
  EXPECT_EQ(ran.value()["status"], "cancelled");
  EXPECT_EQ(ran.value()["progress"], 100);
  // The cancelled job ends without counting as a start, and the next run finds nothing left to do.
  EXPECT_EQ(w.integer("SELECT attempts FROM document_jobs"), 0);
  EXPECT_EQ(message_of(w.run_next()), "ok null");
}

TEST(DocumentJobCommandsTest, FinishedAndUnknownJobsAreNotCancellable) {
  JobWorkspace w;
  const ImportResult done = w.import("done.txt", "done text");
  ASSERT_TRUE(w.run_next().ok());
  // Three columns joined into one text, so a refused cancel that still touched the row would show.
  const std::string before = w.text("SELECT status || cancel_requested || updated_at FROM document_jobs");
  for (const std::string& id : {done.job_id, std::string("document-job:unknown")}) {
    EXPECT_EQ(message_of(w.cancel(id)), "NATIVE_COMMAND_FAILED: Cancellable document job was not found");
  }
  EXPECT_EQ(w.text("SELECT status || cancel_requested || updated_at FROM document_jobs"), before);
  EXPECT_EQ(message_of(w.get("document-job:unknown")), "NATIVE_COMMAND_FAILED: Document job was not found");

  // A job of another workspace is not found here.
  JobWorkspace other;
  const ImportResult elsewhere = other.import("e.txt", "elsewhere");
  EXPECT_EQ(message_of(w.get(elsewhere.job_id)), "NATIVE_COMMAND_FAILED: Document job was not found");
}

TEST(DocumentJobCommandsTest, TheJobAnswersItsError) {
  JobWorkspace w;
  const ImportResult never = w.import("a.txt", "text");
  const ImportResult failing = w.import("b.docx", testing_support::sample_docx(w.temp.path() + "/b.docx"));
  const ImportResult recovered = w.import("c.txt", "recovered");
  w.run_all();
  // Inserted after run_all so that no runner takes it: the job stays pending while it carries an
  // error from before.
  w.sql("INSERT INTO document_jobs (id, kind, document_version_id, status, error) VALUES ('document-job:r', 'extract', '" +
        recovered.document_version_id + "', 'pending', 'recovered after interruption')");
  // A job without an error answers JSON null, not an empty string.
  EXPECT_EQ(w.get(never.job_id).value()["error"], nullptr);
  EXPECT_EQ(w.get(failing.job_id).value()["error"], "deterministic extraction failed");
  EXPECT_EQ(w.get(failing.job_id).value()["status"], "failed");
  EXPECT_EQ(w.get("document-job:r").value()["error"], "recovered after interruption");
}

TEST(DocumentJobCommandsTest, InputsAndWorkspaceFailures) {
  JobWorkspace w;
  const ImportResult r = w.import("a.txt", "text");
  auto pair = read_job_input(Json::array({w.folder, r.job_id}));
  ASSERT_TRUE(pair.ok());
  EXPECT_EQ(pair.value().job_id, r.job_id);
  // The array form is positional and takes exactly two elements, folder then job id.
  EXPECT_EQ(read_job_input(Json::array({w.folder, r.job_id, "x"})).error(),
            "invalid length 3, expected struct JobInput with 2 elements");
  // The unknown key raises no complaint of its own; the missing field is what gets reported.
  EXPECT_EQ(read_job_input(Json{{"workspacePath", w.folder}, {"other", 1}}).error(), "missing field `jobId`");
  EXPECT_EQ(read_job_input(Json{{"workspacePath", w.folder}, {"jobId", 7}}).error(),
            "invalid type: integer `7`, expected a string");

  const std::string refused = "NATIVE_COMMAND_FAILED: Workspace access has not been approved for this application session";
  EXPECT_EQ(message_of(w.get(r.job_id, "third")), refused);
  EXPECT_EQ(message_of(w.run_next("third")), refused);
  // The refused run did not start the job.
  EXPECT_EQ(w.text("SELECT status FROM document_jobs"), "pending");
}

}  // namespace
}  // namespace tessaron
