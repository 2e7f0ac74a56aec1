// Registers the document commands of this file: run_next_document_job, get_document_job, cancel_document_job.
// The bodies take the credential store, so that tests can run them on a workspace keyed in a fake one.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "commands/command_types.h"
#include "common/json.h"
#include "common/result.h"
#include "document_foundation/operations/extraction_jobs.h"
#include "native_error.h"
#include "native_state.h"
#include "secure_storage/credential_store.h"

namespace tessaron {

// The input of get_document_job and cancel_document_job: {workspacePath, jobId}, or that array.
struct JobInput {
  std::string workspace_path;
  std::string job_id;
};
Result<JobInput, std::string> read_job_input(const Json& value);

inline constexpr const char* kJobNotCancellable = "Cancellable document job was not found";

// The job finished, failed or cancelled by one run (JSON null when none was pending); `progress` may be empty.
Result<Json, NativeError> run_next_document_job(NativeState& state, CredentialStore& store,
                                                const std::string& window_label, const std::string& workspace_path,
                                                const std::function<void(const DocumentJobProgress&)>& progress);
Result<Json, NativeError> get_document_job(NativeState& state, CredentialStore& store,
                                           const std::string& window_label, const JobInput& input);
// Sets the job's cancellation flag while it is pending or running; JSON null.
Result<Json, NativeError> cancel_document_job(NativeState& state, CredentialStore& store,
                                              const std::string& window_label, const JobInput& input);

void add_job_commands(CommandTable& table);

}  // namespace tessaron
