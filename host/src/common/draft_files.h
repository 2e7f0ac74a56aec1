// Drafts: the temporary files that a writer fills, flushes and renames into place. A draft's name carries
// the id of the process that writes it, so that the next writer of the same kind can remove what killed
// runs left behind without ever touching a draft that a live process is still writing:
//
//   <prefix><pid>-<16 lowercase hexadecimal digits><suffix>
//   ".tessaron-export-4711-9f86d081884c7d65.tmp", "approved-workspaces.json.tmp-4711-0c1d2e3f40516273"
//
// A writer names its draft with draft_name(), creates it with O_CREAT|O_EXCL|O_NOFOLLOW, and calls
// remove_stale_drafts() for its own kind in the folder it writes to before it writes (or when it opens
// that folder). Give each kind a prefix of its own: every regular file that fits the pattern and whose
// process is gone is removed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessaron {

struct DraftKind {
  std::string_view prefix;  // not empty, no '/'
  std::string_view suffix;  // may be empty
};

// A new draft name of the kind for this process. Throws std::runtime_error when the random source fails.
std::string draft_name(const DraftKind& kind);

// The process id that a draft name of the kind carries; nothing for any other name. The digits after
// the id's "-" may be any lowercase hexadecimal text, so drafts named by earlier versions count too.
std::optional<pid_t> draft_writer(std::string_view name, const DraftKind& kind);

// Whether no process with this id exists any more; a process of another user counts as alive.
bool process_is_gone(pid_t pid);

// Removes the folder's regular files that are drafts of the kind and whose writer is gone, and answers
// how many it removed. Links, folders and drafts of live processes stay. Best effort: a folder that cannot
// be listed or a draft that cannot be removed is left to the next writer.
std::size_t remove_stale_drafts(int folder_fd, const DraftKind& kind);
std::size_t remove_stale_drafts(const std::string& folder, const DraftKind& kind);

}  // namespace tessaron
