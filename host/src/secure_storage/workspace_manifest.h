// The workspace's identity manifest ".ombra-workspace.json": a version-4 UUID written once, directly in
// the workspace folder, and never changed afterwards. Written as
//   {
//     "schemaVersion": 1,
//     "workspaceUuid": "<uuid>"
//   }
// (LF line breaks, none after the closing brace); read strictly, at most 1,024 bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/workspace_files.h"

namespace tessaron {

inline constexpr std::uintmax_t kWorkspaceManifestMaxBytes = 1024;

struct WorkspaceManifest {
  std::uint32_t schema_version = 1;
  std::string workspace_uuid;
};

// 36 characters of canonical lowercase version-4 UUID text (variant digit 8, 9, a or b).
bool is_valid_workspace_uuid(std::string_view text);
// A new UUID from 122 random bits.
std::string generate_workspace_uuid();

// The manifest's written bytes for a UUID.
std::string workspace_manifest_text(const std::string& workspace_uuid);

// Absent when there is nothing at the manifest's path.
Result<std::optional<WorkspaceManifest>, std::string> read_workspace_manifest(const std::string& folder);
// Absent becomes "Workspace identity manifest is missing".
Result<WorkspaceManifest, std::string> require_workspace_manifest(const std::string& folder);
// Leaves the folder with a manifest of exactly this UUID: written now, or already there. An existing
// manifest is never changed; one with another UUID is a conflict. Safe against concurrent writers in this
// and other processes: the first manifest to land wins.
Status<std::string> write_workspace_manifest(const std::string& folder, const std::string& workspace_uuid);

}  // namespace tessaron
