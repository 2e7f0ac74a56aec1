/*
 * Puts workspace keys to use on SQLCipher connections and inspects database files. Keying alone
 * does not show that a key fits, so unlock_database is followed by a first read:
 * probe_workspace_key does it on the caller's connection, verify_encrypted_database on its own.
 * The header check needs no key and reads the file directly. Wherever a key enters a statement,
 * its form is checked first and the statement is built as SecretText.
 */
#include "secure_storage/database_unlock.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "common/os_error.h"
#include "common/utf8.h"
#include "common/white_space.h"
#include "db/pages_verified_ahead.h"

namespace tessaron {

namespace {

constexpr std::string_view kInvalidKeyText = "the key is not 64 hexadecimal digits";
// Fifteen characters and a closing zero byte, which belongs to the header and is compared too.
constexpr char kPlaintextHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                       'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Closes the descriptor at the end of its scope, on every return path. Copying is ruled out
// because two owners would close the same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

// Besides the length, this keeps the key harmless inside a statement: hexadecimal digits cannot
// end the quoted literal they are placed in.
bool is_workspace_key_form(std::string_view key) {
  if (key.size() != 64) return false;
  for (char c : key) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

namespace detail {

Status<std::string> unlock_database_with(db::Connection& connection, std::string_view key,
                                         std::string_view version_query) {
  if (!is_workspace_key_form(key)) {
    return fail("Unable to unlock encrypted workspace database: " + std::string(kInvalidKeyText));
  }
  // The x'...' form hands SQLCipher the 32 key bytes as they are, without deriving them from a
  // passphrase. The key has to stand in the statement text, so the whole batch is a secret.
  const SecretText batch = SecretText::concat(
      {"PRAGMA key = \"x'", key, "'\";\n         PRAGMA cipher_memory_security = ON;"});
  if (auto keyed = connection.execute_batch(batch.str()); !keyed) {
    return fail("Unable to unlock encrypted workspace database: " + keyed.error());
  }
  auto version = db::query_text(connection, version_query);
  if (!version) return fail("SQLCipher is unavailable: " + version.error());
  if (is_blank(version.value())) return fail(std::string("SQLCipher did not report an encryption version"));
  return ok_unit();
}

}  // namespace detail

Status<std::string> unlock_database(db::Connection& connection, std::string_view key) {
  return detail::unlock_database_with(connection, key, "PRAGMA cipher_version");
}

Status<StorageError> probe_workspace_key(db::Connection& connection) {
  // Counting the schema rows forces the engine to read and decrypt the start of the file, which
  // keying has not done yet.
  auto count = db::query_int64(connection, "SELECT COUNT(*) FROM sqlite_master");
  if (count) return ok_unit();
  // Only the engine's "not a database" means that the key does not fit: a full disk, an I/O error or a
  // database busy in another connection says so as it is, and the key stays trusted.
  if ((::sqlite3_errcode(connection.handle()) & 0xff) == SQLITE_NOTADB) {
    return fail(recovery_required(std::string(kWrongKeyText)));
  }
  return fail(StorageError("Unable to open workspace database: " + std::move(count).error()));
}

Status<std::string> verify_encrypted_database(const std::filesystem::path& path, std::string_view key) {
  auto connection = db::Connection::open(path, db::OpenMode::MustExist);
  if (!connection) return fail("Unable to open encrypted database for verification: " + connection.error());
  if (auto unlocked = unlock_database(connection.value(), key); !unlocked) return unlocked;
  // A small read first, so that a key that does not fit is reported here and not as a failed
  // integrity check.
  if (auto count = db::query_int64(connection.value(), "SELECT COUNT(*) FROM sqlite_master"); !count) {
    return fail("Encrypted database verification failed: " + count.error());
  }
  // Made after the keying and kept in scope until the integrity check has finished.
  const db::PagesVerifiedAhead ahead(connection.value());
  auto report = db::query_text(connection.value(), "PRAGMA integrity_check");
  if (!report) return fail("Encrypted database integrity check failed: " + report.error());
  if (report.value() != "ok") return fail("Encrypted database integrity check failed: " + report.value());
  return ok_unit();
}

Result<bool, std::string> inspect_database_header(const std::filesystem::path& path) {
  struct stat info;
  // stat follows links, so a dangling link answers false here, while a link to an existing file
  // goes on to the open and is refused.
  if (::stat(path.c_str(), &info) != 0) return false;
  // Neither a link nor a FIFO is read: the look would follow the one and wait for ever on the other.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ELOOP) {
      return fail("Unable to inspect workspace database: " + path.filename().native() + " is a symbolic link");
    }
    return fail("Unable to inspect workspace database: " + os_error_text(errno));
  }
  // Asks again through the descriptor, since another file may have taken the name after the first
  // look.
  if (::fstat(file.get(), &info) != 0) return fail("Unable to inspect workspace database: " + os_error_text(errno));
  if (!S_ISREG(info.st_mode)) {
    return fail("Unable to inspect workspace database: " + path.filename().native() + " is not a regular file");
  }
  std::array<char, 16> header{};
  ssize_t got;
  do {
    got = ::read(file.get(), header.data(), header.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) return fail("Unable to inspect workspace database header: " + os_error_text(errno));
  // A file shorter than 16 bytes, an empty one included, is not plaintext.
  return got == 16 && std::memcmp(header.data(), kPlaintextHeader, 16) == 0;
}

std::string sqlite_path_literal(const std::filesystem::path& path) {
  const std::string text = utf8_lossy(path.native());
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
#ifdef _WIN32
    if (c == '\\') {
      out.push_back('/');
      continue;
    }
#endif
    // On Linux a backslash is an ordinary character of a file name and stays as it is.
    out.push_back(c);
    // A quote is doubled so that it does not end the SQL literal: "it's.db" becomes "it''s.db".
    if (c == '\'') out.push_back('\'');
  }
  return out;
}

Result<SecretText, std::string> attach_encrypted_statement(const std::filesystem::path& path,
                                                           std::string_view schema, std::string_view key) {
  if (!is_workspace_key_form(key)) return fail(std::string(kInvalidKeyText));
  const std::string& native = path.native();
  // The engine takes the name as ending at a NUL, so the rest of the path would be lost.
  if (native.find('\0') != std::string::npos) return fail(std::string("path contains a NUL character"));
  // The lossy form of an ill-formed name would name another file.
  if (!is_valid_utf8(native)) return fail(std::string("path is not valid UTF-8"));
  std::string literal = sqlite_path_literal(path);
  // Connections allow URI names; keep a relative name beginning with "file:" a plain file name.
  if (literal.starts_with("file:")) literal = "./" + literal;
  // The path "it's.db" and the schema "plain" give ATTACH DATABASE 'it''s.db' AS plain, followed
  // by the key. The schema is inserted unquoted and unchecked.
  return SecretText::concat({"ATTACH DATABASE '", literal, "' AS ", schema, " KEY \"x'", key, "'\";"});
}

}  // namespace tessaron
