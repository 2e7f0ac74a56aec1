// Adoption: document versions that were recorded with the path of the user's file but never taken into
// custody (no finalization time) are copied into the content-addressed custody store through the import
// journal, verified, and finalized in one transaction each, with a pending extraction job, the way an
// import would have recorded them. Pass 1 of the recovery (operations/recovery.h).
//
// One bad document never stops the pass: a version whose file the type test refuses, whose copy does not
// verify, whose custody path holds other bytes or whose finalization clashes with another row is skipped,
// reported as "<version id>: <message>" and offered again by the next call. Only database failures end it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/result.h"
#include "db/sqlite.h"

namespace tessaron {

// Test seam of the recovery: heard after every write that stands on its own (a one-row journal update, a
// file moved or removed, a committed transaction), so that a test can stop the process dead there.
struct RecoveryOptions {
  std::function<void()> after_write;
};

struct AdoptionOutcome {
  std::int64_t adopted = 0;
  std::vector<std::string> skipped;  // "<document name, else version id>: <message>"
};

inline constexpr const char* kAdoptionJournalPrefix = "document-adoption";
inline constexpr const char* kCustodyHashMismatch = "Existing legacy custody object failed hash validation";
inline constexpr const char* kCopyVerificationFailed = "Legacy adoption copy verification failed";

// Adopts every unfinalized version, oldest first, under the workspace folder (the canonical approved
// folder), on the connection whose lock the caller holds. Sources are opened once without following a link
// in their last name and must lie, canonically, inside the workspace; a source that is missing, not a
// regular file, a link or outside is skipped without a report. The custody name and the stored extension
// are the version's extension in ASCII lower case.
Result<AdoptionOutcome, std::string> adopt_legacy_documents(const std::string& workspace_folder,
                                                            db::Connection& connection,
                                                            const RecoveryOptions& options = {});

}  // namespace tessaron
