// The matter's drafts: artefacts with numbered versions that are never changed once written, the filed
// matter-intelligence bundles, and the reviews of versions with their decisions and approvals. The
// executors run inside the repository core's transaction; the queries of the read door show what they
// wrote.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/sqlite.h"
#include "repositories/dispatch.h"

namespace tessaron::repositories {

// Puts the executors of the ensure, bundle, version-save and review commands into the table.
void add_artefact_executors(ExecutorTable& table);

// The number of maximal runs of code points that are not Unicode white space, over the text as stored
// (markup counts as text). A byte that starts no well-formed sequence counts as one code point.
std::int64_t count_words(std::string_view text);

// The largest version number of the artefact plus one, 1 when it has none; a failure is the persistence
// error.
RepositoryResult<std::int64_t> next_version_number(db::Connection& connection, std::string_view artefact_id);

}  // namespace tessaron::repositories
