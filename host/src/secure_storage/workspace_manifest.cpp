/*
 * Reads, checks and creates the small JSON file that gives a workspace folder its UUID. Reading
 * goes from size-limited bytes through strict JSON to a check of the version and the UUID's form;
 * a file that is not there is a normal answer, not a failure. Writing fills a draft in the same
 * folder, flushes it and renames it without replacing, so a reader finds either no manifest or a
 * whole one. No lock is held: the rename decides between concurrent writers, and the one that
 * loses compares the winner's UUID with its own.
 */
#include "secure_storage/workspace_manifest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "common/atomic_file.h"
#include "common/draft_files.h"
#include "common/hex.h"
#include "common/os_error.h"
#include "common/os_random.h"
#include "common/plain_file.h"
#include "common/strict_json.h"

namespace tessaron {

namespace {

constexpr const char* kInvalid = "Workspace identity manifest is invalid";
constexpr const char* kConflict = "Workspace identity manifest conflicts with the requested identity";

std::string manifest_path(const std::string& folder) {
  return (std::filesystem::path(folder) / kWorkspaceManifestName).string();
}

Result<WorkspaceManifest, std::string> parse_manifest(std::string_view bytes) {
  auto parsed = read_strict_json(bytes);
  if (!parsed) return fail(std::move(parsed).error());
  // The members are used in the order of the names given here: index 0 is the version, index 1 the
  // UUID.
  auto members = record_members(parsed.value(), "struct WorkspaceManifest", {"schemaVersion", "workspaceUuid"},
                                UnknownMembers::refuse);
  if (!members) return fail(std::move(members).error());
  auto version = json_u32(*members.value()[0]);
  if (!version) return fail(std::move(version).error());
  auto uuid = json_string(*members.value()[1]);
  if (!uuid) return fail(std::move(uuid).error());
  return WorkspaceManifest{version.value(), std::move(uuid).value()};
}

// Makes a repeated write of the same UUID succeed, also when another writer got there first; only
// a different UUID fails.
Status<std::string> same_identity(const WorkspaceManifest& manifest, const std::string& workspace_uuid) {
  if (manifest.workspace_uuid == workspace_uuid) return ok_unit();
  return fail(std::string(kConflict));
}

}  // namespace

// Upper-case digits are refused, so a UUID has one spelling and same_identity can compare plain
// text.
bool is_valid_workspace_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  // Index 14 opens the third group and holds the version; index 19 opens the fourth and holds the
  // variant.
  return text[14] == '4' && (text[19] == '8' || text[19] == '9' || text[19] == 'a' || text[19] == 'b');
}

std::string generate_workspace_uuid() {
  std::string bytes = os_random_bytes(16);
  // The high half of byte 6 becomes the version, so 0xab turns into 0x4b; the top two bits of byte
  // 8 become the variant, so 0xff turns into 0xbf.
  bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0f) | 0x40);
  bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3f) | 0x80);
  const std::string hex = hex_lower(bytes);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

// The UUID goes in without JSON escaping, so it must be checked beforehand, as
// write_workspace_manifest does.
std::string workspace_manifest_text(const std::string& workspace_uuid) {
  return "{\n  \"schemaVersion\": 1,\n  \"workspaceUuid\": \"" + workspace_uuid + "\"\n}";
}

Result<std::optional<WorkspaceManifest>, std::string> read_workspace_manifest(const std::string& folder) {
  auto bytes = read_plain_file(manifest_path(folder), kWorkspaceManifestMaxBytes);
  if (!bytes) {
    // Only this kind of failure counts as absent. Key selection gives a folder without a manifest
    // a new identity, so an unreadable manifest has to stay an error.
    if (bytes.error().kind == PlainFileFailure::Kind::no_metadata) return std::optional<WorkspaceManifest>{};
    return fail(plain_file_failure_text(bytes.error(), "workspace identity manifest", kInvalid));
  }

  auto manifest = parse_manifest(bytes.value());
  if (!manifest) return fail(std::string(kInvalid) + ": " + manifest.error());
  // Parsing proves only the members' types; their values are checked here.
  if (manifest.value().schema_version != 1 || !is_valid_workspace_uuid(manifest.value().workspace_uuid)) {
    return fail(std::string("Workspace identity manifest has an unsupported version or UUID"));
  }
  return std::optional<WorkspaceManifest>(std::move(manifest).value());
}

Result<WorkspaceManifest, std::string> require_workspace_manifest(const std::string& folder) {
  auto manifest = read_workspace_manifest(folder);
  if (!manifest) return fail(std::move(manifest).error());
  if (!manifest.value()) return fail(std::string("Workspace identity manifest is missing"));
  return std::move(*manifest.value());
}

Status<std::string> write_workspace_manifest(const std::string& folder, const std::string& workspace_uuid) {
  if (!is_valid_workspace_uuid(workspace_uuid)) return fail(std::string("Workspace UUID is invalid"));
  auto existing = read_workspace_manifest(folder);
  if (!existing) return fail(std::move(existing).error());
  if (existing.value()) return same_identity(*existing.value(), workspace_uuid);

  const std::string text = workspace_manifest_text(workspace_uuid);
  // Drafts that killed writers left go first; a live writer's draft stays.
  remove_stale_drafts(folder, kWorkspaceManifestDraft);
  const std::string draft = (std::filesystem::path(folder) / draft_name(kWorkspaceManifestDraft)).string();
  // A failed attempt removes its own draft; its name is unique, so nothing else can be hurt by that.
  const auto drop_draft = [&draft] { ::unlink(draft.c_str()); };

  // O_EXCL and O_NOFOLLOW refuse a file or link that already has the draft's name.
  const int fd = ::open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail("Unable to create workspace identity draft: " + os_error_text(errno));
  if (const int error = write_all(fd, text); error != 0) {
    ::close(fd);
    drop_draft();
    return fail("Unable to write workspace identity draft: " + os_error_text(error));
  }
  // The contents are flushed before the rename, so that after a crash the manifest's name does not
  // stand for unwritten data.
  if (::fsync(fd) != 0) {
    // Saved first, because close and unlink may change errno.
    const int error = errno;
    ::close(fd);
    drop_draft();
    return fail("Unable to flush workspace identity draft: " + os_error_text(error));
  }
  ::close(fd);

  // Another writer may have landed while the draft was being written; this look only saves a
  // rename, which still has the last word.
  auto landed = read_workspace_manifest(folder);
  if (!landed) {
    drop_draft();
    return fail(std::move(landed).error());
  }
  if (landed.value()) {
    drop_draft();
    return same_identity(*landed.value(), workspace_uuid);
  }
  const std::string target = manifest_path(folder);
  const int move_error = rename_no_replace(draft, target);
  if (move_error == 0) return ok_unit();
  drop_draft();
  // After a failed rename the target tells why: a manifest there means another writer won, none
  // means the rename itself failed and its error is reported.
  auto after = read_workspace_manifest(folder);
  if (!after) return fail(std::move(after).error());
  if (!after.value()) return fail("Unable to activate workspace identity manifest: " + os_error_text(move_error));
  return same_identity(*after.value(), workspace_uuid);
}

}  // namespace tessaron
