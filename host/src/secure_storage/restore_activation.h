// Taking over a restore that the restore command staged and marked, at the next open of the workspace.
//
// The take-over is journaled so that a process stopped at any point leaves the folder either before it (the
// old database under its own name, the restore still scheduled) or after it (the restored database in
// place, the marker gone), whichever the next open finds it closer to:
//
//   1. the restore copy is verified with the key where it lies;
//   2. the journal ".tessaron-db-restore-journal" is written (flushed, renamed into place) with the
//      milliseconds of the pre-restore copy's name;
//   3. the database moves to its pre-restore name, then the restore copy onto the database's name;
//   4. the database is verified; a failure moves both back, and the restore stays scheduled;
//   5. the marker goes, then the journal.
//
// An open that finds the journal finishes what it names: while the restore copy still lies under its own
// name, the old database goes back (when it had moved) and the take-over starts again; once the copy has
// become the database, steps 4 and 5 run. A journal without a marker is a finished take-over.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/storage_error.h"
#include "common/workspace_files.h"

namespace tessaron {

// The points after which a test may stop the take-over dead, in order.
enum class RestoreStep {
  verified,   // the restore copy passed its check
  journaled,  // the journal names the pre-restore copy
  preserved,  // the old database lies under its pre-restore name
  activated,  // the restore copy lies under the database's name
  checked,    // the restored database passed its check
  cleared,    // the marker is gone
  settled,    // the journal is gone
};
using RestoreStepHook = std::function<void(RestoreStep)>;

// When the marker exists: the take-over above. The old database is checkpointed and closed before it moves,
// its companions moving with it. Any failure before the marker goes leaves the old database in place and
// the restore scheduled; a marker without its restore copy is recovery required.
Status<StorageError> activate_scheduled_restore(const std::filesystem::path& database, std::string_view key,
                                                const RestoreStepHook& after_step = {});

// Puts the old database back under its name when a take-over stopped after moving it away and before the
// restore copy took its place, and forgets that take-over. It needs no key, so the open runs it before it
// chooses one: a workspace whose key is lost then asks for its recovery key instead of being taken for a
// new one. Anything else is left to activate_scheduled_restore.
Status<std::string> roll_back_interrupted_restore(const std::filesystem::path& database);

}  // namespace tessaron
