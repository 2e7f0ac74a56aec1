/*
 * Seals the sign-in text under a key from the credential store and keeps it in one file that is
 * replaced as a whole. Set and get follow the same order: state lock, path, key, cipher; remove
 * needs only the lock and the path. The key lock nests inside the state lock while
 * storage_key_bytes fetches the key. Set writes the nonce in front of the sealed text, and get
 * splits the file at that same place.
 */
#include "secure_storage/auth_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "common/hex.h"
#include "common/os_error.h"
#include "common/os_random.h"
#include "common/plain_file.h"
#include "common/utf8.h"
#include "process/application_folders.h"
#include "secure_storage/encryption.h"
#include "secure_storage/key_vault.h"
#include "secure_storage/secret_wipe.h"

namespace tessaron {

namespace {

// Held for the whole of each operation.
std::mutex& auth_state_lock() {
  // A function-local static is built on first use, and the language makes that construction
  // thread-safe, so no start-up order matters.
  static std::mutex lock;
  return lock;
}

// Held while the key is looked up and made; taken inside the state lock, never the other way round.
std::mutex& auth_key_lock() {
  static std::mutex lock;
  return lock;
}

// What a file holds beyond the text: 12 nonce bytes and 16 tag bytes. The largest file is
// therefore 65,536 + 28 = 65,564 bytes.
constexpr std::size_t kStateOverhead = kAesGcmNonceBytes + kAesGcmTagBytes;

// Makes the folder and the missing folders above it, each new one with mode 0700, and gives the folder
// itself mode 0700.
Status<std::string> make_storage_folder(const std::string& folder) {
  // The search starts at 1 to skip the leading slash. For "/a/b" the passes make "/a" and then,
  // with no slash left, the whole "/a/b".
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string partial = folder.substr(0, slash);
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error_text(errno));
    if (slash == std::string::npos) break;
  }
  struct stat info {};
  // mkdir also answers EEXIST for a file of that name, so the kind is checked here.
  if (::stat(folder.c_str(), &info) != 0) return fail(os_error_text(errno));
  if (!S_ISDIR(info.st_mode)) return fail(os_error_text(ENOTDIR));
  // An existing folder may have a wider mode, and the umask may have narrowed a new one. The mask
  // 07777 also compares the set-id and sticky bits.
  if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return fail(os_error_text(errno));
  return ok_unit();
}

// The path of "auth-session.enc", its folder made when missing.
Result<std::string, std::string> protected_auth_state_path() {
  auto folder = application_data_folder();
  if (!folder) return fail("Unable to resolve protected application storage: " + folder.error());
  if (auto made = make_storage_folder(folder.value()); !made) {
    return fail("Unable to create protected application storage: " + made.error());
  }
  return folder.value() + "/" + kAuthStateFileName;
}

// Turns the stored 64 digits into the 32 raw bytes that the cipher takes, wiping the digits once
// decoded. A key of the wrong form is reported and not replaced: a new key could not open a file
// sealed under the old one. The caller must wipe the bytes returned.
Result<std::string, std::string> storage_key_bytes(CredentialStore& store) {
  auto key_text = get_or_create_auth_storage_key(store);
  if (!key_text) return fail(std::move(key_text).error());
  std::optional<std::string> key = hex_decode(key_text.value());
  wipe_secret(key_text.value());
  if (!key || key->size() != kAesGcmKeyBytes) {
    wipe_secret(key);
    return fail(std::string("The stored workspace encryption key is invalid"));
  }
  return std::move(*key);
}

// Writes the bytes to a new temporary file beside the state, flushes it and renames it over the state.
Status<std::string> replace_state_file(const std::string& path, const std::string& bytes, const AuthStateSeams& seams) {
  // The same folder means the same file system, which rename needs to swap the files in one step.
  // mkstemp fills in the six X characters in place, so temp then holds the real name.
  std::string temp = path + ".tmp-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail("Unable to write protected authentication state: " + os_error_text(errno));
  auto abandon = [&](const std::string& prefix, int error_number) {
    ::unlink(temp.c_str());
    return fail(prefix + os_error_text(error_number));
  };
  bool written = ::fchmod(fd, 0600) == 0;
  // write may take fewer bytes than offered: after 60 of 100, the next pass offers the remaining
  // 40. An interrupted call is repeated from the same position, and a result of zero ends the loop
  // as a failure.
  for (std::size_t at = 0; written && at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) at += static_cast<std::size_t>(n);
  }
  // The data must be on stable storage before the rename; otherwise a crash could leave the
  // state's name on an incomplete file.
  if (!written || ::fsync(fd) != 0) {
    // Saved first, because close and unlink may change errno.
    const int error_number = errno;
    ::close(fd);
    return abandon("Unable to write protected authentication state: ", error_number);
  }
  // Some file systems report a delayed write error only at close, so the old state is kept in that
  // case too.
  if (::close(fd) != 0) return abandon("Unable to write protected authentication state: ", errno);
  const int renamed = seams.rename ? seams.rename(temp.c_str(), path.c_str()) : std::rename(temp.c_str(), path.c_str());
  if (renamed != 0) return abandon("Unable to activate protected authentication state: ", errno);
  return ok_unit();
}

}  // namespace

Result<std::string, std::string> get_or_create_auth_storage_key(CredentialStore& store) {
  std::lock_guard<std::mutex> hold(auth_key_lock());
  auto existing = credential_get_secret(store, kAuthStorageKeyEntry);
  if (!existing) return fail(std::move(existing).error());
  if (existing.value()) return std::move(*existing.value());
  std::string key = generate_hex_key();
  // The new key is handed out only once it is verified in the store. Otherwise a state could be
  // sealed under a key that no later call finds.
  if (auto stored = credential_store_verified(store, kAuthStorageKeyEntry, key); !stored) {
    wipe_secret(key);
    return fail(std::move(stored).error());
  }
  return key;
}

Status<std::string> secure_auth_set(CredentialStore& store, const std::string& value, const AuthStateSeams& seams) {
  // Counts bytes, not characters; exactly 65,536 is accepted. The same limit bounds the read in
  // secure_auth_get, so whatever is saved here is small enough to be read back.
  if (value.size() > kAuthStateLimit) return fail(std::string("Authentication state exceeds the protected storage limit"));
  std::lock_guard<std::mutex> hold(auth_state_lock());
  auto path = protected_auth_state_path();
  if (!path) return fail(std::move(path).error());
  auto key = storage_key_bytes(store);
  if (!key) return fail(std::move(key).error());
  SecretWiper key_wiper(key.value());
  // Each save needs a new nonce: using one twice under the same key breaks the protection of GCM.
  // It is no secret and is stored in the clear.
  const std::string nonce = os_random_bytes(kAesGcmNonceBytes);
  auto sealed = aes256gcm_seal(key.value(), nonce, value);
  if (!sealed) return fail(std::string("Unable to write protected authentication state: the cipher failed"));
  return replace_state_file(path.value(), nonce + sealed.value(), seams);
}

Result<std::optional<std::string>, std::string> secure_auth_get(CredentialStore& store) {
  std::lock_guard<std::mutex> hold(auth_state_lock());
  auto path = protected_auth_state_path();
  if (!path) return fail(std::move(path).error());
  auto file = read_plain_file(path.value(), kAuthStateLimit + kStateOverhead);
  if (!file) {
    const PlainFileFailure& failure = file.error();
    // Only a missing file means that there is no state. This is settled before the key is fetched,
    // so a first call on a fresh system makes no key.
    if (failure.kind == PlainFileFailure::Kind::no_metadata && failure.error_number == ENOENT) {
      return std::optional<std::string>();
    }
    if (failure.kind == PlainFileFailure::Kind::not_plain) {
      return fail(std::string("Unable to read protected authentication state: not a plain file of at most 65564 bytes"));
    }
    return fail("Unable to read protected authentication state: " + os_error_text(failure.error_number));
  }
  auto key = storage_key_bytes(store);
  if (!key) return fail(std::move(key).error());
  SecretWiper key_wiper(key.value());
  const std::string& bytes = file.value();
  // Twelve bytes or fewer leave nothing behind the nonce to decrypt.
  if (bytes.size() <= kAesGcmNonceBytes) return fail(std::string("Protected authentication state is truncated"));
  auto opened = aes256gcm_open(key.value(), std::string_view(bytes).substr(0, kAesGcmNonceBytes),
                               std::string_view(bytes).substr(kAesGcmNonceBytes));
  if (!opened) return fail(std::string("Protected authentication state failed integrity verification"));
  // The text goes on into a JSON reply, which must be UTF-8; secure_auth_set does not check this
  // itself.
  if (!is_valid_utf8(opened.value())) {
    wipe_secret(opened.value());
    return fail(std::string("Protected authentication state is not valid UTF-8"));
  }
  return std::optional<std::string>(std::move(opened).value());
}

Status<std::string> secure_auth_remove() {
  std::lock_guard<std::mutex> hold(auth_state_lock());
  auto path = protected_auth_state_path();
  if (!path) return fail(std::move(path).error());
  // An already missing file counts as removed, so the call can be repeated.
  if (::unlink(path.value().c_str()) != 0 && errno != ENOENT) {
    return fail("Unable to remove protected authentication state: " + os_error_text(errno));
  }
  return ok_unit();
}

}  // namespace tessaron
