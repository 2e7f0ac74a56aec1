#include "document_foundation/legacy_matter_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "common/atomic_file.h"
#include "common/draft_files.h"
#include "common/full_disk.h"
#include "common/json_reader.h"
#include "common/os_error.h"
#include "common/sha256.h"
#include "common/unique_fd.h"
#include "common/workspace_files.h"
#include "document_foundation/custody_files.h"
#include "workspace_access/beneath.h"
#include "workspace_access/draft_beneath.h"

namespace tessaron {

namespace {

constexpr const char* kBackupMismatch = "Legacy matter backup hash verification failed";
constexpr const char* kChangedBeforeFinalization = "Legacy matter source or backup changed before finalization";

std::mutex hook_mutex;
std::function<void()> backup_hook;

void run_backup_hook() {
  std::function<void()> hook;
  {
    std::lock_guard lock(hook_mutex);
    hook = backup_hook;
  }
  if (hook) hook();
}

const std::string kSourceName(kLegacyMatterFileName);

// The item at the name as it stands, without following a link; none when it cannot be read.
std::optional<struct stat> item_at(int folder, const std::string& name) {
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return info;
}

// The whole file from its start, at most one byte past the limit so that a file grown since its size was
// read is still refused.
Result<std::string, int> read_bounded(int fd, std::uint64_t size) {
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, kLegacyMatterMaxBytes) + 1));
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() > kLegacyMatterMaxBytes) break;
      bytes.resize(std::min<std::size_t>(bytes.size() * 2, kLegacyMatterMaxBytes + 1));
    }
    const ssize_t count = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return fail(errno);
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  bytes.resize(filled);
  return bytes;
}

// The legacy matter file opened for reading: none when there is none (a dangling link included); a link,
// a folder, a FIFO, a device or a socket is refused before anything waits on it.
Result<std::optional<UniqueFd>, std::string> open_source(int root) {
  struct stat followed {};
  if (::fstatat(root, kSourceName.c_str(), &followed, 0) != 0) return std::optional<UniqueFd>();
  auto file = open_file_beneath(root, kSourceName);
  if (file) return std::optional<UniqueFd>(std::move(file).value());
  const auto item = item_at(root, kSourceName);
  if (!item) {
    if (errno == ENOENT) return std::optional<UniqueFd>();
    return fail("Unable to inspect legacy matter: " + os_error_text(errno));
  }
  if (!S_ISREG(item->st_mode)) return fail(std::string(kLegacyMatterNotAFile));
  return fail("Unable to read legacy matter: " + file.error());
}

// 64 lowercase hexadecimal digits of the SHA-256 of the file at the name in the folder, read through one
// descriptor that follows no link; failures "Unable to verify file: " + cause.
Result<std::string, std::string> hash_file_at(int folder, const std::string& name) {
  auto file = open_file_beneath(folder, name);
  if (!file) return fail("Unable to verify file: " + file.error());
  return file_sha256_hex(file.value().get());
}

enum class BackupState { absent, verified, damaged };

BackupState backup_state(int folder, const std::string& name, const std::string& hash) {
  const auto item = item_at(folder, name);
  if (!item) return BackupState::absent;
  if (!S_ISREG(item->st_mode)) return BackupState::damaged;
  auto digest = hash_file_at(folder, name);
  return digest && digest.value() == hash ? BackupState::verified : BackupState::damaged;
}

// Writes the bytes to a draft of the backup, flushes it and renames it to the backup's name without
// replacing anything; the draft never outlives a failure of this writer. A backup that another writer put
// in place meanwhile stays, and the verification that follows judges it.
Status<std::string> write_backup(int folder, const std::string& hash, std::string_view bytes) {
  const std::string prefix = legacy_backup_draft_prefix(hash);
  const DraftKind kind{prefix, kLegacyBackupDraftSuffix};
  auto written = write_flushed_draft(folder, kind, bytes, "legacy backup");
  if (!written) return fail(std::move(written).error());
  const std::string& draft = written.value();
  const auto failed = [&](const char* step, int error) -> Status<std::string> {
    ::unlinkat(folder, draft.c_str(), 0);
    return fail(std::string(step) + os_error_text(error));
  };
  run_backup_hook();
  const int renamed = rename_no_replace(folder, draft, folder, legacy_backup_name(hash));
  if (renamed == EEXIST) {
    ::unlinkat(folder, draft.c_str(), 0);
    return ok_unit();
  }
  if (renamed != 0) return failed("Unable to promote legacy backup: ", renamed);
  return sync_directory(folder);
}

// A backup that verifies, written when it is missing; one that does not verify is set aside first, since a
// backup is never replaced.
Status<std::string> keep_backup(int root, const std::string& hash, std::string_view bytes) {
  auto folder = make_folders_beneath(root, kLegacyBackupFolder, 0700);
  if (!folder) return fail("Unable to create legacy backup directory: " + folder.error());
  const int backups = folder.value().get();
  const std::string name = legacy_backup_name(hash);
  const BackupState state = backup_state(backups, name, hash);
  if (state == BackupState::verified) return ok_unit();
  if (state == BackupState::damaged) {
    const int moved = rename_no_replace(backups, name, backups, legacy_damaged_backup_name(hash));
    if (moved != 0) return fail("Unable to set aside the damaged legacy backup: " + os_error_text(moved));
  }
  if (auto written = write_backup(backups, hash, bytes); !written) return written;
  auto digest = hash_file_at(backups, name);
  if (!digest) return fail(std::move(digest).error());
  if (digest.value() != hash) return fail(std::string(kBackupMismatch));
  return ok_unit();
}

bool is_hex_digest_text(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

}  // namespace

Result<std::optional<LegacyMatterSnapshot>, std::string> prepare_legacy_matter_file(const std::string& workspace_folder) {
  auto root = open_folder(workspace_folder);
  if (!root) return fail(std::move(root).error());
  auto source = open_source(root.value().get());
  if (!source) return fail(std::move(source).error());
  if (!source.value()) return std::optional<LegacyMatterSnapshot>();
  const int fd = source.value()->get();

  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail("Unable to inspect legacy matter: " + os_error_text(errno));
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > kLegacyMatterMaxBytes) {
    return fail(std::string(kLegacyMatterNotAFile));
  }
  auto bytes = read_bounded(fd, static_cast<std::uint64_t>(info.st_size));
  if (!bytes) return fail("Unable to read legacy matter: " + os_error_text(bytes.error()));
  if (bytes.value().size() > kLegacyMatterMaxBytes) return fail(std::string(kLegacyMatterNotAFile));
  auto parsed = read_json(bytes.value());
  if (!parsed) return fail("Legacy matter JSON is invalid: " + parsed.error());

  // The hash of the bytes that were parsed, so the backup made of them verifies against it.
  std::string hash = sha256_hex(bytes.value());
  if (auto kept = keep_backup(root.value().get(), hash, bytes.value()); !kept) {
    // A full disk is named with the folder the backup goes to.
    if (names_out_of_space(kept.error())) {
      return fail(full_disk_text(workspace_folder + "/" + std::string(kLegacyBackupFolder)));
    }
    return fail(std::move(kept).error());
  }
  return std::optional<LegacyMatterSnapshot>(LegacyMatterSnapshot{std::move(parsed).value(), std::move(hash)});
}

Status<std::string> finalize_legacy_matter_file(const std::string& workspace_folder, std::string_view source_hash) {
  if (!is_hex_digest_text(source_hash)) return fail(std::string("Legacy matter source hash is invalid"));
  auto root = open_folder(workspace_folder);
  if (!root) return fail(std::move(root).error());
  const int folder = root.value().get();

  auto source = open_file_beneath(folder, kSourceName);
  if (!source) return fail("Unable to verify file: " + source.error());
  struct stat hashed {};
  if (::fstat(source.value().get(), &hashed) != 0) return fail("Unable to verify file: " + os_error_text(errno));
  auto source_digest = file_sha256_hex(source.value().get());
  if (!source_digest) return fail(std::move(source_digest).error());
  if (source_digest.value() != source_hash) return fail(std::string(kChangedBeforeFinalization));

  auto backups = open_folder_beneath(folder, kLegacyBackupFolder);
  if (!backups) return fail("Unable to verify file: " + backups.error());
  auto backup_digest = hash_file_at(backups.value().get(), legacy_backup_name(source_hash));
  if (!backup_digest) return fail(std::move(backup_digest).error());
  if (backup_digest.value() != source_hash) return fail(std::string(kChangedBeforeFinalization));

  // Only the file that was hashed goes: a file put in its place meanwhile stays.
  const auto current = item_at(folder, kSourceName);
  if (!current) return fail("Unable to remove imported legacy matter: " + os_error_text(errno));
  if (current->st_dev != hashed.st_dev || current->st_ino != hashed.st_ino) {
    return fail(std::string(kChangedBeforeFinalization));
  }
  if (::unlinkat(folder, kSourceName.c_str(), 0) != 0) {
    return fail("Unable to remove imported legacy matter: " + os_error_text(errno));
  }
  // The removal made durable; the file is gone either way.
  (void)sync_directory(folder);
  return ok_unit();
}

Json legacy_matter_snapshot_json(const std::optional<LegacyMatterSnapshot>& snapshot) {
  if (!snapshot) return Json(nullptr);
  Json object = Json::object();
  object["jsonData"] = snapshot->json_data;
  object["sourceHash"] = snapshot->source_hash;
  return object;
}

void set_legacy_backup_hook_for_testing(std::function<void()> hook) {
  std::lock_guard lock(hook_mutex);
  backup_hook = std::move(hook);
}

}  // namespace tessaron
