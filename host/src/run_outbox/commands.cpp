/*
 * Answers the page's run outbox commands: it reads the arguments, opens the workspace, and runs
 * one piece of work on its locked connection. run_outbox_command chooses by name and wraps the
 * repository call in a Work, which returns the reply as JSON text. on_locked_connection does the
 * opening, locking and translation of errors for all of them. Argument errors are answered before
 * a workspace is opened. The last two functions register the commands and the purge that runs when
 * a workspace opens.
 */
#include <functional>
#include <optional>
#include <utility>

#include "common/full_disk.h"
#include "db/full_disk_watch.h"
#include "native_error.h"
#include "run_outbox/purge_at_open.h"
#include "run_outbox/records.h"
#include "run_outbox/repository/read.h"
#include "run_outbox/repository/write.h"
#include "run_outbox/run_outbox.h"
#include "secure_storage/open_settlements.h"
#include "secure_storage/secret_service_store.h"
#include "secure_storage/workspace_connection.h"

namespace tessaron {

namespace {

using run_outbox::OutboxWriteResult;

// Failures from the opening of the workspace onwards are rejected as a JSON error object with a
// code, unlike argument errors, which are rejected as a plain JSON string.
CommandReply failed(NativeError error) { return CommandReply::rejection(native_error_to_json(std::move(error))); }

// The answer's text, or the outbox failure.
using Work = std::function<Result<std::string, OutboxError>(db::Connection&)>;

// What the work needs of the connection's own checkpointer before it runs.
enum class Checkpoints { as_they_are, settled };

// With Checkpoints::settled the connection's own checkpointer has finished its copy before the work: a
// checkpoint that holds the log makes a truncating checkpoint fail at once, without waiting for it.
CommandReply on_locked_connection(NativeState& state, CredentialStore& store, const std::string& window_label,
                                  const std::string& workspace_path, const Work& work,
                                  Checkpoints checkpoints = Checkpoints::as_they_are) {
  // A failure that a full disk caused says so, naming the folder, in the message of its usual code.
  const db::FullDiskWatch watch;
  // The watch above is created before this call and lives to the end of the function, so it covers
  // the opening as well as the work.
  auto handle = open_workspace_connection(state, store, window_label, workspace_path);
  if (!handle) {
    const bool full = watch.disk_full(workspace_path);
    const std::string message = full ? full_disk_text(workspace_path) : handle.error().message;
    // Only the message depends on the cause; the code is the same with a full disk as with another
    // failure to open.
    return failed(native_error_with_code("NATIVE_COMMAND_FAILED", message));
  }
  // Declared outside the block so that the result outlives the lock. The lock is released at the
  // closing brace, before the result is turned into a reply.
  std::optional<Result<std::string, OutboxError>> result;
  {
    auto lock = handle.value()->lock();
    if (!lock) return failed(native_error_with_code("NATIVE_COMMAND_FAILED", "outbox lock failed"));
    // Done under the same lock as the work, so another user of this connection cannot slip in
    // between the two.
    if (checkpoints == Checkpoints::settled) handle.value()->settle_checkpoints();
    result.emplace(work(lock.value().connection()));
  }
  if (!*result) {
    // Only persistence failures are asked about the disk. A refusal of another kind, such as one
    // for its input, keeps its own message even if the disk is full.
    if (result->error().kind == OutboxError::Kind::Persistence && watch.disk_full(handle.value()->folder())) {
      return failed(native_error_with_code("PERSISTENCE_ERROR", full_disk_text(handle.value()->folder())));
    }
    return failed(outbox_error_to_native_error(std::move(*result).error()));
  }
  // The text is already JSON and goes out as it is, which is why a Work has to return "null" or
  // "true" and not an empty string.
  return CommandReply::success_text(std::move(*result).value());
}

// Adapts a repository write to a Work. The input is moved into the closure, so it does not depend
// on the caller's variables, and it must be copyable because std::function requires that. The
// write's result becomes the reply text.
template <class Input, class Write>
Work write_work(Input input, Write write) {
  return [input = std::move(input), write](db::Connection& connection) -> Result<std::string, OutboxError> {
    auto result = write(connection, input);
    if (!result) return fail(std::move(result).error());
    return run_outbox::outbox_write_result_text(result.value());
  };
}

struct RunArguments {
  std::string workspace;
  std::string desktop_request_id;
  std::string matter_id;
};

// "workspacePath", "desktopRequestId", "matterId" in that order.
Result<RunArguments, std::string> run_arguments(const CommandArgs& args) {
  RunArguments out;
  // Reading stops at the first argument that fails, so with several missing the caller is told
  // about the workspace path first.
  auto workspace = args.text("workspacePath");
  if (!workspace) return fail(std::move(workspace).error());
  out.workspace = std::move(workspace).value();
  auto id = args.text("desktopRequestId");
  if (!id) return fail(std::move(id).error());
  out.desktop_request_id = std::move(id).value();
  auto matter = args.text("matterId");
  if (!matter) return fail(std::move(matter).error());
  out.matter_id = std::move(matter).value();
  return out;
}

}  // namespace

CommandReply run_outbox_command(std::string_view name, NativeState& state, CredentialStore& store,
                                const std::string& window_label, const CommandArgs& args) {
  // Argument errors are wrapped as a JSON string, with no error code.
  const auto refused = [](std::string text) { return CommandReply::rejection(Json(std::move(text))); };
  // Binds what is the same for each command, so that the branches below give only the workspace,
  // the work and, for the purge, the checkpoint mode.
  const auto run = [&](const std::string& workspace, const Work& work, Checkpoints checkpoints = Checkpoints::as_they_are) {
    return on_locked_connection(state, store, window_label, workspace, work, checkpoints);
  };

  // These three carry the run's data in "input" and not as separate arguments, so they must be
  // handled before run_arguments, which would demand "desktopRequestId" and "matterId".
  if (name == "create_run_outbox" || name == "transition_run_outbox" || name == "update_run_outbox") {
    auto workspace = args.text("workspacePath");
    if (!workspace) return refused(std::move(workspace).error());
    if (name == "create_run_outbox") {
      // The converter accepts an object but not an array, and its error is returned before the
      // workspace is opened.
      auto input = args.required<run_outbox::CreateRunOutbox>("input", &run_outbox::create_run_outbox_from_value);
      if (!input) return refused(std::move(input).error());
      return run(workspace.value(), write_work(std::move(input).value(), [](db::Connection& c, const auto& i) {
                   return run_outbox::create_run_outbox(c, i);
                 }));
    }
    if (name == "transition_run_outbox") {
      auto input =
          args.required<run_outbox::TransitionRunOutbox>("input", &run_outbox::transition_run_outbox_from_value);
      if (!input) return refused(std::move(input).error());
      return run(workspace.value(), write_work(std::move(input).value(), [](db::Connection& c, const auto& i) {
                   return run_outbox::transition_run_outbox(c, i);
                 }));
    }
    auto input = args.required<run_outbox::UpdateRunOutbox>("input", &run_outbox::update_run_outbox_from_value);
    if (!input) return refused(std::move(input).error());
    return run(workspace.value(), write_work(std::move(input).value(), [](db::Connection& c, const auto& i) {
                 return run_outbox::update_run_outbox(c, i);
               }));
  }

  // Recovery looks for a run by matter, so no "desktopRequestId" is asked for, and this branch too
  // has to come before run_arguments.
  if (name == "recover_runtime_task" || name == "recover_controlled_drafting_run") {
    auto workspace = args.text("workspacePath");
    if (!workspace) return refused(std::move(workspace).error());
    auto matter = args.text("matterId");
    if (!matter) return refused(std::move(matter).error());
    if (name == "recover_controlled_drafting_run") {
      return run(workspace.value(), [matter = matter.value()](db::Connection& connection) {
        return run_outbox::recover_controlled_drafting_run(connection, matter);
      });
    }
    // Only the general recovery needs a task type; the controlled drafting one has returned by
    // now.
    auto task_type = args.text("taskType");
    if (!task_type) return refused(std::move(task_type).error());
    return run(workspace.value(), [matter = matter.value(), task_type = task_type.value()](db::Connection& connection) {
      return run_outbox::recover_runtime_task(connection, matter, task_type);
    });
  }

  // The names that get this far share the same three arguments, so they are read once.
  auto arguments = run_arguments(args);
  if (!arguments) return refused(std::move(arguments).error());
  const RunArguments& a = arguments.value();
  if (name == "get_run_outbox") {
    // Capturing by reference is sound here because on_locked_connection runs the work before it
    // returns, while the arguments are still alive. Work kept for later would need its own copy.
    return run(a.workspace, [&a](db::Connection& connection) -> Result<std::string, OutboxError> {
      auto record = run_outbox::read_run_outbox_record(connection, a.desktop_request_id, a.matter_id);
      if (!record) return fail(std::move(record).error());
      return run_outbox::run_outbox_record_text(record.value());
    });
  }
  if (name == "purge_run_outbox_private") {
    return run(a.workspace, [&a](db::Connection& connection) -> Result<std::string, OutboxError> {
      auto purged = run_outbox::purge_run_outbox_private(connection, a.desktop_request_id, a.matter_id);
      if (!purged) return fail(std::move(purged).error());
      // A purge has no data to report, so success is the JSON value null. The settled mode passed
      // below is used by this command alone.
      return std::string("null");
    }, Checkpoints::settled);
  }
  if (name == "list_run_outbox_events") {
    return run(a.workspace, [&a](db::Connection& connection) {
      return run_outbox::list_run_outbox_events(connection, a.desktop_request_id, a.matter_id);
    });
  }
  // Reached by whatever name was not matched above, so a new command in the table needs its own
  // branch before this line or it would be answered as a chain check.
  return run(a.workspace, [&a](db::Connection& connection) -> Result<std::string, OutboxError> {
    auto intact = run_outbox::verify_run_outbox_chain(connection, a.desktop_request_id, a.matter_id);
    if (!intact) return fail(std::move(intact).error());
    // A chain that is not intact is a successful answer of false. A rejection means that the check
    // itself could not be carried out.
    return std::string(intact.value() ? "true" : "false");
  });
}

void add_run_outbox_commands(CommandTable& table) {
  for (const std::string_view name : kRunOutboxCommands) {
    // The name is captured by value because the loop variable is gone when the command runs. It is
    // a view, so the characters behind it must live as long as the table.
    table.push_back({name, [name](CommandContext& context) {
                       return run_outbox_command(name, context.managed.get<NativeState>(), system_credential_store(),
                                                 context.window_label, context.args);
                     }});
  }
}

// This only registers the purge; it runs later, when a workspace is opened, and is given that
// workspace's folder and connection.
void add_run_outbox_open_settlements() { add_open_settlement(run_outbox::purge_ended_runs_at_open); }

}  // namespace tessaron
