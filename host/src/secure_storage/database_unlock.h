// Keying an SQLCipher connection, proving that a key decrypts a file, checking a whole encrypted file,
// telling a plaintext database file from any other file, and writing paths into ATTACH statements.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/storage_error.h"
#include "db/sqlite.h"
#include "secure_storage/secret_text.h"

namespace tessaron {

inline constexpr std::string_view kWrongKeyText = "The workspace key cannot decrypt this database";

// Exactly 64 ASCII hexadecimal digits, either letter case: the form of a raw 256-bit workspace key.
bool is_workspace_key_form(std::string_view key);

// Keys the connection; must be the first statement on it. A key of any other form is refused before the
// engine sees it.
Status<std::string> unlock_database(db::Connection& connection, std::string_view key);

// The first read of a keyed file: fails with kWrongKeyText, recovery required, when the engine answers that
// the file is not a database (the key does not decrypt it); any other failure is "Unable to open workspace
// database: " + the engine's text, a plain failure.
Status<StorageError> probe_workspace_key(db::Connection& connection);

// Opens the file on a connection of its own, keys it and runs the integrity check. A missing file is a
// failure: the check never creates a database.
Status<std::string> verify_encrypted_database(const std::filesystem::path& path, std::string_view key);

// True exactly when the file begins with the 16-byte plaintext database header. A missing path is not
// plaintext and no failure.
Result<bool, std::string> inspect_database_header(const std::filesystem::path& path);

// The path as text for the inside of a single-quoted SQL literal.
std::string sqlite_path_literal(const std::filesystem::path& path);

// "ATTACH DATABASE '<path>' AS <schema> KEY "x'<key>'";", for a fixed schema name of the caller. Refuses a key
// that is not 64 hexadecimal digits and a path that the engine would read as another file.
Result<SecretText, std::string> attach_encrypted_statement(const std::filesystem::path& path,
                                                           std::string_view schema, std::string_view key);

namespace detail {
// unlock_database with the query that asks the engine for its cipher version; tests use it to stand in for
// an engine built without the cipher.
Status<std::string> unlock_database_with(db::Connection& connection, std::string_view key,
                                         std::string_view version_query);
}  // namespace detail

}  // namespace tessaron
