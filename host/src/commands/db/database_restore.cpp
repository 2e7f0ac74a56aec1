/*
 * Turns a picked backup into a staged, re-encrypted copy that waits beside the workspace database.
 * The command first settles permissions, the backup's type and size, and both keys, so that a
 * refusal there leaves the folder untouched. The copy is then built in a draft: the draft is keyed
 * with the workspace key, the backup is attached under the recovery key, and its content is
 * exported across. The draft is verified, moved into place and flushed before the marker is
 * written, and that order must hold, because the marker announces a finished copy.
 */
#include "commands/db/database_restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/atomic_file.h"
#include "common/os_error.h"
#include "common/unique_fd.h"
#include "common/workspace_files.h"
#include "db/migrations/runner.h"
#include "db/sqlite.h"
#include "secure_storage/database_files.h"
#include "secure_storage/database_unlock.h"
#include "secure_storage/key_vault.h"
#include "secure_storage/recovery.h"
#include "secure_storage/secret_text.h"
#include "secure_storage/secret_wipe.h"
#include "workspace_access/picker_grants.h"
#include "workspace_security.h"

namespace tessaron {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoCurrentKey = "RECOVERY_REQUIRED: The current workspace key is unavailable";

// The unreserved characters of a URI, plus "/" to keep the path's separators. The ranges are
// spelled out so that the result does not depend on the locale.
bool is_uri_plain(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

// "file:<path>?mode=ro&immutable=1" with every byte of the path but the unreserved ones and "/" escaped, so
// the text holds no quote, "?" or "#" of the name.
std::string read_only_uri(const fs::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const char c : path.native()) {
    // A plain char may be signed, and a byte above 0x7F would then give a negative index into
    // kHex. As unsigned, 0xC3 splits into 12 and 3 and is written as "%C3"; a quote, 0x27, becomes
    // "%27".
    const auto byte = static_cast<unsigned char>(c);
    if (is_uri_plain(byte)) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0x0f];
    }
  }
  return uri + "?mode=ro&immutable=1";
}

// A one-time export capability that the backup holds unspent may have been spent since: none of them is
// valid in the restored database.
Status<std::string> expire_export_capabilities(db::Connection& connection) {
  // A backup may lack this table; then there is nothing to expire and the restore goes on.
  auto held = db::migrations::table_exists(connection, "controlled_export_capabilities");
  if (!held) return fail("Unable to prepare encrypted restore: " + held.error());
  if (!held.value()) return ok_unit();
  // Touches just the rows that still lie in the future: at 12:00 a capability valid until 12:30 is
  // cut to 12:00, while one that ended at 11:00 keeps its time.
  if (auto expired = connection.execute_batch(
          "UPDATE controlled_export_capabilities SET expires_at=strftime('%Y-%m-%dT%H:%M:%S+00:00','now') "
          "WHERE datetime(expires_at)>datetime('now')");
      !expired) {
    return fail("Unable to prepare encrypted restore: " + expired.error());
  }
  return ok_unit();
}

// The draft's content: the backup's schema and rows exported into the draft, which is keyed with the
// workspace key.
Status<std::string> export_backup_into(const fs::path& draft, const fs::path& backup, std::string_view recovery_key,
                                       std::string_view workspace_key) {
  // The key is put unescaped into the ATTACH text below, so its form is checked before any SQL is
  // built from it.
  if (!is_workspace_key_form(recovery_key)) return fail(std::string("Recovery key cannot decrypt the selected backup"));
  auto opened = db::Connection::open(draft, db::OpenMode::MustExist);
  if (!opened) return fail("Unable to prepare encrypted restore: " + opened.error());
  db::Connection& connection = opened.value();
  // The draft must be keyed before the export writes its first page, so that the copied content is
  // encrypted under the workspace key.
  if (auto unlocked = unlock_database(connection, workspace_key); !unlocked) return unlocked;
  {
    // The inner block ends the life of this text, which contains the recovery key, before the
    // export starts.
    const SecretText attach =
        SecretText::concat({"ATTACH DATABASE '", read_only_uri(backup), "' AS backup KEY \"x'", recovery_key, "'\";"});
    if (auto attached = connection.execute_batch(attach.str()); !attached) {
      // The cipher reads the first page as it attaches: a key that does not fit fails here.
      if (sqlite3_errcode(connection.handle()) == SQLITE_NOTADB) {
        return fail(std::string("Recovery key cannot decrypt the selected backup"));
      }
      return fail("Unable to open backup: " + attached.error());
    }
  }
  // Reading the schema makes SQLite decrypt a page of the backup, which catches a key that the
  // attach let through. The test is whether the read succeeds, not the count, so a backup with 0
  // entries passes.
  if (!db::query_int64(connection, "SELECT COUNT(*) FROM backup.sqlite_master")) {
    return fail(std::string("Recovery key cannot decrypt the selected backup"));
  }
  // The target comes first and the source second. Detaching afterwards lets go of the backup, so
  // the step that follows works on the draft alone.
  if (auto exported = connection.execute_batch("SELECT sqlcipher_export('main', 'backup');\n"
                                               "         DETACH DATABASE backup;");
      !exported) {
    return fail("Unable to prepare encrypted restore: " + exported.error());
  }
  return expire_export_capabilities(connection);
}

}  // namespace

// Builds the new copy in a draft beside the old one and swaps it in at the end. Failures after the
// draft's creation pass through abandon, which removes the draft and hands the first error back.
Status<std::string> prepare_restore_copy(const fs::path& backup, std::string_view recovery_key,
                                         const fs::path& staged_copy, std::string_view workspace_key) {
  const fs::path folder = staged_copy.parent_path();
  for (const DraftKind& kind : kRestoreDraftKinds) remove_stale_drafts(folder.native(), kind);
  const fs::path draft = folder / draft_name(kRestoreDraftKinds[0]);
  {
    // O_EXCL refuses a name that is already taken, a symbolic link included, and 0600 keeps the
    // file to its owner from the start. The block closes this descriptor before SQLite opens the
    // draft: closing it later would drop the POSIX locks that SQLite holds on the same file.
    const UniqueFd created(::open(draft.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!created.valid()) return fail("Unable to prepare encrypted restore: " + os_error_text(errno));
  }
  const auto abandon = [&draft](Status<std::string> failure) {
    (void)remove_database_files(draft);
    return failure;
  };
  if (auto exported = export_backup_into(draft, backup, recovery_key, workspace_key); !exported) {
    return abandon(std::move(exported));
  }
  // By now the export's connection has gone out of scope, so this check opens the finished file
  // anew, with the key that the workspace will use.
  if (auto verified = verify_encrypted_database(draft, workspace_key); !verified) return abandon(std::move(verified));

  // The previous staged copy goes only now, with its companions first, so that none of them is replayed
  // into the new copy.
  for (auto suffix : kCompanionSuffixes) {
    const fs::path companion = companion_path(staged_copy, suffix);
    // A companion that does not exist is the normal case and no failure.
    if (::unlink(companion.c_str()) != 0 && errno != ENOENT) {
      return abandon(fail("Unable to clear previous restore preparation: " + os_error_text(errno)));
    }
  }
  if (auto moved = move_database_files(draft, staged_copy); !moved) {
    return abandon(fail("Unable to clear previous restore preparation: " + moved.error()));
  }
  // Flushes the folder entry of the moved copy before the caller goes on to write the marker.
  flush_folder(folder);
  return ok_unit();
}

// Both files are opened through the paths that the grants returned, not through the caller's text.
// The recovery file and passphrase are tried before the workspace key is loaded, so a wrong
// passphrase fails without reaching the credential store.
Status<std::string> schedule_database_restore(NativeState& state, CredentialStore& store,
                                              const std::string& window_label, const std::string& workspace_path,
                                              const std::string& backup_path, const std::string& recovery_path,
                                              const std::string& passphrase) {
  auto folder = authorize_workspace_path(*state.authorizations, window_label, workspace_path);
  if (!folder) return fail(std::move(folder).error());
  auto backup = authorize_picker_path(state.picker_grants, window_label, backup_path);
  if (!backup) return fail(std::move(backup).error());
  auto recovery = authorize_picker_path(state.picker_grants, window_label, recovery_path);
  if (!recovery) return fail(std::move(recovery).error());

  // Only a regular file is read: a FIFO or a device would block the copy for ever.
  struct stat info {};
  if (::stat(backup.value().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return fail(std::string(kInvalidBackup));
  if (::stat(backup.value().c_str(), &info) != 0) return fail(os_error_text(errno));
  // The limit itself is allowed: 21474836480 bytes pass, one more is refused.
  if (static_cast<std::uintmax_t>(info.st_size) > kRestoreLimitBytes) return fail(std::string(kInvalidBackup));

  auto envelope = read_recovery_envelope(recovery.value());
  if (!envelope) return fail(std::move(envelope).error());
  auto decrypted = decrypt_recovery_envelope(envelope.value(), passphrase);
  if (!decrypted) return fail(std::move(decrypted).error());
  std::string recovery_key = std::move(decrypted).value();
  SecretWiper wipe_recovery_key(recovery_key);

  auto loaded = load_workspace_key(store, folder.value());
  if (!loaded) return fail(std::move(loaded).error());
  // The staged copy is encrypted under the current workspace key, so without one there is nothing
  // to build it with.
  if (!loaded.value()) return fail(std::string(kNoCurrentKey));
  std::string workspace_key = std::move(*loaded.value());
  SecretWiper wipe_workspace_key(workspace_key);

  const fs::path database = fs::path(folder.value()) / kWorkspaceDatabaseName;
  const ScheduledRestorePaths paths = scheduled_restore_paths(database);
  if (auto prepared = prepare_restore_copy(backup.value(), recovery_key, paths.restore_copy, workspace_key);
      !prepared) {
    return prepared;
  }
  // The marker needs no key, so the recovery key is cleared now instead of at the end of the call.
  wipe_secret(recovery_key);
  if (auto marked = write_file_atomically(paths.marker.native(), "ready", 0600); !marked) {
    return fail("Unable to schedule database restore: " + marked.error());
  }
  return ok_unit();
}

}  // namespace tessaron
