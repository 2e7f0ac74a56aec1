// Local checkpoints of the draft being edited, one row of the workspace database per recovery scope, so
// that unsaved work survives a closed window or a crash. A checkpoint is no version: it takes no part in
// revisions or the audit log. Every failure is a plain message text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "native_state.h"
#include "secure_storage/credential_store.h"

namespace tessaron {

inline constexpr std::size_t kDraftRecoveryKeyMaxBytes = 500;
inline constexpr std::size_t kDraftRecoveryTitleMaxBytes = 500;
inline constexpr std::size_t kDraftRecoveryContentMaxBytes = 1'500'000;
inline constexpr std::string_view kDraftRecoveryLimitText = "Draft recovery checkpoint exceeds the local storage limit";

// A checkpoint is found by the pair (scope key, matter): a scope key held by another matter is invisible.
struct DraftRecoveryScope {
  std::string workspace_path;
  std::string matter_id;
  std::string scope_key;
};

struct DraftRecoveryCheckpoint {
  std::string title;
  std::string content;
  std::string saved_at;
};

// Writes the scope's checkpoint (the limits first, before the workspace is touched) and answers the time
// it was saved. A scope key that another matter holds keeps that matter's row and fails with the
// database layer's no-row text.
Result<std::string, std::string> save_draft_recovery(NativeState& state, CredentialStore& store,
                                                     const std::string& window_label, const DraftRecoveryScope& scope,
                                                     std::string_view title, std::string_view content);
// The scope's checkpoint, or none.
Result<std::optional<DraftRecoveryCheckpoint>, std::string> load_draft_recovery(NativeState& state,
                                                                                CredentialStore& store,
                                                                                const std::string& window_label,
                                                                                const DraftRecoveryScope& scope);
// Removes the scope's checkpoint, whether or not there was one.
Status<std::string> remove_draft_recovery(NativeState& state, CredentialStore& store, const std::string& window_label,
                                          const DraftRecoveryScope& scope);

}  // namespace tessaron
