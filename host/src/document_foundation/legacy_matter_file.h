// The legacy matter file of a workspace of the earlier edition, "matter.json" in the workspace folder, read
// as hostile input: opened once beneath the folder (no link, nothing but a regular file, so a FIFO never
// blocks), at most 10 MiB, parsed with the host's nesting limit and hashed over the very bytes read. Before
// its content is answered, a byte-identical backup named by that hash is kept under
// ".tessaron/legacy-import" (common/workspace_files.h); the file itself is removed only by the finalize
// step, and only while both it and the backup still hash to the value that prepare answered.
//
// Neither step opens the workspace database. Both take the canonical approved folder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace tessaron {

inline constexpr std::uint64_t kLegacyMatterMaxBytes = 10'485'760;
inline constexpr const char* kLegacyMatterNotAFile = "Legacy matter must be a non-symlink file no larger than 10 MiB";

struct LegacyMatterSnapshot {
  Json json_data;
  std::string source_hash;  // 64 lowercase hexadecimal digits of the SHA-256 of the file's bytes
};

// The file's content and hash once its backup verifies; none when the workspace has no legacy matter file
// (nothing found, or a link that leads nowhere), in which case nothing is created. A backup of the same
// name that does not verify is set aside and written anew; a dead writer's draft is removed first.
Result<std::optional<LegacyMatterSnapshot>, std::string> prepare_legacy_matter_file(const std::string& workspace_folder);

// Removes "matter.json" when it and its backup both hash to `source_hash` and the name still holds the
// file that was hashed; else nothing is removed.
Status<std::string> finalize_legacy_matter_file(const std::string& workspace_folder, std::string_view source_hash);

// {"jsonData", "sourceHash"}, or null.
Json legacy_matter_snapshot_json(const std::optional<LegacyMatterSnapshot>& snapshot);

// For tests: a call after a backup's draft is written and flushed, before it is renamed into place. Null
// restores the normal behaviour.
void set_legacy_backup_hook_for_testing(std::function<void()> hook);

}  // namespace tessaron
