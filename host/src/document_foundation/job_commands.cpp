/*
 * Connects the document job commands of the window to the database and the extraction runner.
 * Command wrappers read the arguments, call the function that does the work and turn its Result
 * into a CommandReply. Reading and cancelling a job share with_job_connection, which holds the
 * connection's lock around their body, while running the next job passes the unlocked connection
 * to run_extraction_job on a blocking worker. Cancelling only sets a flag in the job's row, so its
 * success does not mean that the work has stopped.
 */
#include "document_foundation/job_commands.h"

#include <array>
#include <exception>

#include "document_foundation/operations/command_inputs.h"
#include "process/framework.h"
#include "process/runtime.h"
#include "secure_storage/secret_service_store.h"
#include "secure_storage/workspace_connection.h"
#include "workspace_security.h"

namespace tessaron {

namespace {

// Only a job that is pending or running can still be cancelled.
constexpr std::string_view kRequestCancel =
    "UPDATE document_jobs SET cancel_requested = 1, updated_at = datetime('now') "
    "WHERE id = ?1 AND status IN ('pending', 'running')";

// The Failure converts to whichever Result the caller returns, so one helper serves functions and
// lambdas alike.
Failure<NativeError> failed(const std::string& message) { return fail(native_command_failed(message)); }

// Opens and locks the input's workspace connection and hands it to the body.
template <class Body>
Result<Json, NativeError> with_job_connection(NativeState& state, CredentialStore& store,
                                              const std::string& window_label, const JobInput& input, Body body) {
  auto connection = open_workspace_connection(state, store, window_label, input.workspace_path);
  if (!connection) return failed(connection.error().message);
  // The lock is a local that lives until the body has returned. A body must therefore finish its
  // database work before returning and must not open the same workspace through this helper again.
  auto lock = connection.value()->lock();
  if (!lock) return failed("Database lock error: " + lock.error());
  return body(lock.value().connection());
}

// Failures of the work itself leave as the JSON form of a NativeError, unlike argument errors,
// which the wrappers reject as plain text.
CommandReply reply_of(Result<Json, NativeError> result) {
  if (!result) return CommandReply::rejection(native_error_to_json(std::move(result).error()));
  return CommandReply::success(std::move(result).value());
}

// The function is a template argument rather than a captured value, so each instance is a plain
// function with the signature the command table takes.
template <Result<Json, NativeError> (*Body)(NativeState&, CredentialStore&, const std::string&, const JobInput&)>
CommandReply job_input_command(CommandContext& context) {
  auto input = context.args.required<JobInput>("input", &read_job_input);
  if (!input) return CommandReply::rejection(Json(std::move(input).error()));
  return reply_of(Body(context.managed.get<NativeState>(), system_credential_store(), context.window_label,
                       input.value()));
}

CommandReply run_next_document_job_command(CommandContext& context) {
  auto workspace_path = context.args.text("workspacePath");
  if (!workspace_path) return CommandReply::rejection(Json(std::move(workspace_path).error()));
  std::function<void(const DocumentJobProgress&)> progress;
  // Without a Framework there is nowhere to send events; progress then stays empty and the job
  // runs without reporting.
  if (context.managed.has<Framework>()) {
    Framework& framework = context.managed.get<Framework>();
    progress = [&framework](const DocumentJobProgress& step) {
      framework.emit(kDocumentJobProgressEvent, document_job_progress_json(step));
    };
  }
  return reply_of(run_next_document_job(context.managed.get<NativeState>(), system_credential_store(),
                                        context.window_label, workspace_path.value(), progress));
}

}  // namespace

Result<JobInput, std::string> read_job_input(const Json& value) {
  // The order here fixes the indexes used below: 0 is workspacePath and 1 is jobId. Both are text,
  // so swapping the entries would still compile and exchange the two values.
  static constexpr std::array<InputMember, 2> kMembers{{{"workspacePath", InputKind::text},
                                                        {"jobId", InputKind::text}}};
  auto values = read_input_members(value, "struct JobInput", kMembers);
  if (!values) return fail(std::move(values).error());
  return JobInput{std::get<std::string>(values.value()[0]), std::get<std::string>(values.value()[1])};
}

Result<Json, NativeError> run_next_document_job(NativeState& state, CredentialStore& store,
                                                const std::string& window_label, const std::string& workspace_path,
                                                const std::function<void(const DocumentJobProgress&)>& progress) {
  // Authorization comes before the connection is opened, and the job receives the path that it
  // returned, not the caller's text.
  auto workspace = authorize_workspace_path(*state.authorizations, window_label, workspace_path);
  if (!workspace) return failed(workspace.error());
  auto connection = open_workspace_connection(state, store, window_label, workspace_path);
  if (!connection) return failed(connection.error().message);
  ExtractionJobOptions options;
  options.progress = progress;
  try {
    // The connection's lock is held for the claim and for the storing only, not while the child extracts.
    auto ran = runtime::run_blocking([&]() -> Result<std::optional<DocumentJob>, std::string> {
      // The captures are references to locals of this function, which stay valid because
      // run_blocking hands back the result before the function goes on.
      return run_extraction_job(workspace.value(), *connection.value(), options);
    });
    if (!ran) return failed(ran.error());
    // An empty optional is not a failure: no job came back, and the caller gets JSON null. A job
    // that did come back is returned as its JSON.
    if (!ran.value()) return Json(nullptr);
    return document_job_json(*ran.value());
  } catch (const std::exception& error) {
    return failed(std::string("Document extraction task failed: ") + error.what());
  }
}

Result<Json, NativeError> get_document_job(NativeState& state, CredentialStore& store,
                                           const std::string& window_label, const JobInput& input) {
  return with_job_connection(state, store, window_label, input,
                             [&](db::Connection& connection) -> Result<Json, NativeError> {
                               auto job = load_document_job(connection, input.job_id);
                               if (!job) return failed(job.error());
                               // The reply is built inside the body, while the connection is still
                               // locked.
                               return document_job_json(job.value());
                             });
}

Result<Json, NativeError> cancel_document_job(NativeState& state, CredentialStore& store,
                                              const std::string& window_label, const JobInput& input) {
  return with_job_connection(state, store, window_label, input,
                             [&](db::Connection& connection) -> Result<Json, NativeError> {
                               // One UPDATE both tests the status and sets the flag, so the job
                               // cannot finish between a check and the change.
                               auto changed = db::changed_rows(connection, kRequestCancel, input.job_id);
                               if (!changed) return failed(changed.error());
                               // Zero rows covers an unknown id as well as a job that is neither
                               // pending nor running. Asking twice for a running job succeeds both
                               // times, since the status still matches.
                               if (changed.value() == 0) return failed(kJobNotCancellable);
                               return Json(nullptr);
                             });
}

void add_job_commands(CommandTable& table) {
  // Running the next job has a wrapper of its own because it takes a workspace path without a job
  // id and reports progress; the other two share the JobInput wrapper.
  table.push_back({"run_next_document_job", run_next_document_job_command});
  table.push_back({"get_document_job", job_input_command<&get_document_job>});
  table.push_back({"cancel_document_job", job_input_command<&cancel_document_job>});
}

}  // namespace tessaron
