// A write killed after any of its steps, in a process of its own: the workspace opened anew keeps a
// verifying chain, the row at the revision of its last event, and no step recorded twice.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run_outbox/outbox_fixture.h"
#include "run_outbox/repository/write.h"
#include "workspace_security.h"

namespace tessaron {
namespace {

using run_outbox::OutboxStep;
using testing_support::admission;
using testing_support::create_input;
using testing_support::digest_of;
using testing_support::OutboxWorkspace;
using testing_support::transition_input;
using testing_support::update_input;

enum class Kind { create, transition, update };

// One step of the road: the command to run and its input, kept as JSON so that the same write can
// be sent again unchanged.
struct Write {
  Kind kind;
  Json input;
};

// Turns the input into the command's type and runs it with the hook, which is told of each step as
// it is done. The inputs must be valid, since the conversion's value is taken without a check.
Result<run_outbox::OutboxWriteResult, OutboxError> run_write(db::Connection& connection, const Write& write,
                                                             const run_outbox::OutboxStepHook& hook) {
  switch (write.kind) {
    case Kind::create:
      return run_outbox::create_run_outbox(connection, run_outbox::create_run_outbox_from_value(write.input).value(),
                                           hook);
    case Kind::transition:
      return run_outbox::transition_run_outbox(
          connection, run_outbox::transition_run_outbox_from_value(write.input).value(), hook);
    case Kind::update:
      return run_outbox::update_run_outbox(connection, run_outbox::update_run_outbox_from_value(write.input).value(),
                                           hook);
  }
  // Reached only for a kind outside the enumeration, as each case above returns.
  return fail(OutboxError{OutboxError::Kind::Persistence});
}

// The road to acknowledged with a retry and a receipt recorded on the way.
std::vector<Write> road() {
  Json retry{{"incrementRetry", true}, {"nextAttemptAt", "2025-03-02T10:00:00Z"}, {"errorReference", "error:cloud:timeout"}};
  Json receipt{{"negotiationReceipt", Json{{"receiptId", "n1"}, {"protocol", "runtime/v1"}}}, {"cloudRevision", 2}};
  // The create leaves revision 0 and each later write adds one, so the write at index i expects
  // revision i - 1 and leaves i. A write inserted here shifts the expected revisions of all that
  // follow.
  return {
      {Kind::create, create_input()},
      {Kind::transition, transition_input("admission_pending", 0, "admit")},
      {Kind::transition, transition_input("admitted", 1, "admitted", admission())},
      {Kind::update, update_input(2, "retry:1", retry)},
      {Kind::transition, transition_input("staging", 3, "staging")},
      {Kind::transition, transition_input("submitted", 4, "submitted")},
      {Kind::transition, transition_input("cloud_running", 5, "running")},
      {Kind::update, update_input(6, "receipt:n1", receipt)},
      {Kind::transition, transition_input("result_ready", 7, "ready")},
      {Kind::transition, transition_input("downloaded", 8, "download",
                                          Json{{"resultHash", digest_of('r')}, {"resultReference", "result:1"},
                                               {"resultRunId", "cloud-1"}})},
      {Kind::transition, transition_input("acknowledged", 9, "ack",
                                          Json{{"acknowledgementHash", digest_of('r')},
                                               {"acknowledgementReference", "result:1"}})},
  };
}

// Runs the write in a child on a connection of its own; the child ends itself right after the step.
void kill_after(OutboxWorkspace& w, const Write& write, OutboxStep step) {
  // A SQLite connection must not be carried across a fork, so the parent gives up its own first.
  w.close();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child builds its own state, and so has to approve the workspace again before it can open
    // it. Its exit codes tell the stages apart: 4 for the approval, 5 for opening, 6 for the lock,
    // and 3 for a write that returned without reaching the step.
    NativeState state{make_authorization_registry()};
    if (!approve_workspace_for_window(state, "main", w.folder)) _exit(4);
    auto handle = open_workspace_connection(state, w.store, "main", w.folder);
    if (!handle) _exit(5);
    auto lock = handle.value()->lock();
    if (!lock) _exit(6);
    (void)run_write(lock.value().connection(), write, [step](OutboxStep done) {
      // _exit runs no destructors or exit handlers, so an open transaction is neither committed
      // nor rolled back by the child, and the files stay as a kill would leave them.
      if (done == step) _exit(0);
    });
    _exit(3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The assertion leaves only this helper, so the caller still goes on to its own checks.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not reach the step";
}

// Checks the workspace against the number of writes that should have survived, each of which
// appends one event.
void expect_whole(OutboxWorkspace& w, std::size_t events) {
  EXPECT_EQ(w.one("SELECT count(*) FROM run_outbox_events"), std::to_string(events));
  EXPECT_EQ(w.rows("SELECT idempotency_key FROM run_outbox_events GROUP BY idempotency_key HAVING count(*) > 1"),
            std::vector<std::string>{});
  // Before the first commit there is no run to verify, so only the absence of its row is checked.
  if (events == 0) {
    EXPECT_EQ(w.one("SELECT count(*) FROM run_outbox"), "0");
    return;
  }
  EXPECT_TRUE(w.verified());
  EXPECT_EQ(w.one("SELECT revision FROM run_outbox"),
            w.one("SELECT outbox_revision FROM run_outbox_events ORDER BY sequence DESC LIMIT 1"));
}

TEST(RunOutboxKillMatrix, AKillAfterAnyStepLosesOrDoublesNothing) {
  OutboxWorkspace w;
  const std::vector<Write> writes = road();
  for (std::size_t i = 0; i < writes.size(); ++i) {
    SCOPED_TRACE("write " + std::to_string(i));
    // None of these steps is past the commit, so each kill must leave exactly the i events of the
    // earlier writes, and the same write can be tried again from the same state.
    for (OutboxStep step : {OutboxStep::hashed, OutboxStep::begun, OutboxStep::key_looked_up, OutboxStep::row_read,
                            OutboxStep::row_written, OutboxStep::event_appended}) {
      SCOPED_TRACE("killed after step " + std::to_string(static_cast<int>(step)));
      kill_after(w, writes[i], step);
      expect_whole(w, i);
    }
    // Sent again after the kills, the write applies once; killed after its commit, it stays.
    kill_after(w, writes[i], OutboxStep::committed);
    expect_whole(w, i + 1);
    // The killed write is already committed, so sending it again must be answered as a replay with
    // the revision it left, and must add no event.
    const auto again = w.with_connection(
        [&](db::Connection& connection) { return run_write(connection, writes[i], {}); });
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again.value().replayed);
    EXPECT_EQ(again.value().revision, i == 0 ? 0 : static_cast<std::int64_t>(i));
    expect_whole(w, i + 1);
  }
  // The retry update was sent eight times: six kills before the commit, one after it, and the
  // replay. A count of 1 shows that it took effect once.
  EXPECT_EQ(w.one("SELECT state || ' ' || retry_count || ' ' || json_extract(negotiation_receipt_json, '$.receiptId') "
                  "FROM run_outbox"),
            "acknowledged 1 n1");
}

}  // namespace
}  // namespace tessaron
