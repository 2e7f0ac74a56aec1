// A file's next contents written to a draft beside it and flushed, for the caller to rename into place: the
// draft is created beneath an opened folder (no link followed), so nothing half-written ever takes the file's
// name. And the folder's flush after such a rename.
#pragma once

#include <string>
#include <string_view>

#include "common/draft_files.h"
#include "common/result.h"

namespace tessaron {

// Removes the drafts of the kind that dead writers left in the folder, writes the bytes to a new draft of the
// kind and flushes it; answers the draft's name. A failure leaves no draft of this writer and answers
// "Unable to create <what>: ", "Unable to write <what>: " or "Unable to sync <what>: " followed by the cause.
Result<std::string, std::string> write_flushed_draft(int folder, const DraftKind& kind, std::string_view bytes,
                                                     std::string_view what);

// Flushes a folder's entries to disk after a rename into it; a refused permission counts as done. Failure
// "Unable to sync custody directory: " + cause.
Status<std::string> sync_directory(int folder_fd);
// The outcome of a folder's flush that failed with the error (0 for none), as sync_directory answers it.
Status<std::string> directory_sync_outcome(int error);

}  // namespace tessaron
