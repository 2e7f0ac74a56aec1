/*
 * Brings one source file into a workspace for a window. The workspace path is authorized first,
 * then the source is opened and its canonical path decides whether it may be imported; only after
 * that is the workspace connection opened and the import run on a blocking worker. Each failure on
 * the way returns at once as a NativeError.
 */
#include "document_foundation/import_command.h"

#include <exception>

#include "common/workspace_files.h"
#include "process/runtime.h"
#include "secure_storage/workspace_connection.h"
#include "workspace_access/picker_grants.h"
#include "workspace_access/workspace_paths.h"
#include "workspace_security.h"

namespace tessaron {

Result<ImportResult, NativeError> import_document(NativeState& state, CredentialStore& store,
                                                  const std::string& window_label, const ImportInput& input,
                                                  const std::function<void(const std::string&, const Json&)>& emit) {
  auto workspace = authorize_workspace_path(*state.authorizations, window_label, input.workspace_path);
  if (!workspace) return fail(native_command_failed(workspace.error()));
  // The source is opened once; the containment test and everything after it read that file, whatever the
  // name comes to mean meanwhile.
  auto source = open_import_source(input.source_path);
  if (!source) return fail(native_command_failed(source.error()));
  // The order matters: path_below is asked only once the source is known to lie inside the
  // workspace. Custody files are exempt from the refusal, so they can be imported again.
  if (path_is_inside(source.value().canonical_path, workspace.value()) &&
      is_workspace_own_file(path_below(source.value().canonical_path, workspace.value())) &&
      !is_custody_file(path_below(source.value().canonical_path, workspace.value()))) {
    return fail(native_command_failed(kImportSourceIsWorkspaceFile));
  }
  if (!path_is_inside(source.value().canonical_path, workspace.value())) {
    // The grant is looked up by the opened file's canonical path, not by the name in the input.
    if (!authorize_picker_path(state.picker_grants, window_label, source.value().canonical_path)) {
      return fail(native_command_failed(kImportSourceNotAllowed));
    }
  }
  auto connection = open_workspace_connection(state, store, window_label, input.workspace_path);
  if (!connection) return fail(native_command_failed(connection.error().message));

  ImportOptions options;
  // An empty emit leaves the progress option unset, because calling an empty std::function throws.
  if (emit) {
    options.progress = [&emit, &input](std::uint64_t copied, std::uint64_t total) {
      Json payload = Json::object();
      payload["sourcePath"] = input.source_path;
      payload["bytesCopied"] = copied;
      payload["totalBytes"] = total;
      emit(kImportProgressEvent, payload);
    };
  }
  try {
    // The lambda borrows locals by reference, so this call must not return before the work has
    // ended.
    auto imported = runtime::run_blocking([&] {
      return import_document_blocking(workspace.value(), input, source.value(), *connection.value(), options);
    });
    if (!imported) return fail(import_failure_to_native_error(imported.error()));
    return std::move(imported).value();
  } catch (const std::exception& error) {
    return fail(native_command_failed(std::string("Document import task failed: ") + error.what()));
  }
}

}  // namespace tessaron
