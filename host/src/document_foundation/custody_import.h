// The custody import: the blocking body of import_document. It copies one source file into the workspace's
// content-addressed custody store and records it, journaling each file step in document_import_journal
// before the file is touched, so that a process killed at any moment leaves a journal row at the stage it
// reached (staged, custody) for the recovery command, and never a half-recorded document: the document,
// its canonical source, the version, the snapshot, the pending extract job, the matter's revision, the
// audit event and the journal's 'finalized' stage are written in one transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/ascii_case.h"
#include "common/json.h"
#include "common/result.h"
#include "common/unique_fd.h"
#include "db/sqlite.h"
#include "document_foundation/custody_files.h"
#include "native_error.h"
#include "secure_storage/workspace_connection.h"

namespace tessaron {

// The argument of import_document: an object of these members (others are ignored), or an array of the
// first five values in this order.
struct ImportInput {
  std::string workspace_path;
  std::string matter_id;
  std::string source_path;
  std::int64_t expected_revision = 0;
  std::optional<std::string> document_id;  // absent or null: a new document
  // The name the document is listed under (a move keeps the name it had); absent or null: the source file's
  // name. Never a file name: custody files are named after their hash.
  std::optional<std::string> display_name;
};

inline constexpr const char* kImportDisplayNameInvalid =
    "Import display name must hold 1 to 255 bytes without path separators or control characters";

// The decoding failures of the value readers ("missing field `matterId`", "invalid type: floating point
// `1.0`, expected i64", "invalid length 4, expected struct ImportInput with 5 elements").
Result<ImportInput, std::string> read_import_input(const Json& value);

struct ImportResult {
  std::string document_id;
  std::string document_version_id;
  std::string source_hash;
  std::string custody_path;
  std::int64_t revision = 0;
  bool duplicate = false;
  std::string job_id;  // empty for a duplicate whose version has no extract job
};

// {documentId, documentVersionId, sourceHash, custodyPath, revision, duplicate, jobId}, in this order.
Json import_result_json(const ImportResult& result);

// A failed import: the text (answered as DOCUMENT_FOUNDATION_FAILED), or a revision conflict.
struct ImportFailure {
  std::string message;
  std::optional<std::int64_t> current_revision;
};
NativeError import_failure_to_native_error(const ImportFailure& failure);

inline constexpr const char* kImportSourceNotRegular = "Import source must be a non-symlink regular file";

// The source, opened once without following a link in its last name: every later check and read uses this
// descriptor, so a name swapped after the check cannot bring in another file.
struct ImportSource {
  UniqueFd fd;
  std::string canonical_path;  // the opened file's own path, every link resolved
  std::uint64_t size_bytes = 0;  // as the file system reports it when opened (the progress total)
};

// Failures: the path screening's texts, "Unable to inspect import source: " + cause, the non-regular text,
// "Unable to resolve import source: " + cause.
Result<ImportSource, std::string> open_import_source(const std::string& source_path);

// The points after which the import may be stopped dead by a test (the crash matrix), in order.
enum class ImportStep {
  staged,           // the staging copy is complete and flushed
  journaled,        // the journal row is at 'staged'
  activated,        // the staging file is renamed into custody (its folder not yet flushed)
  in_custody,       // the custody folder is flushed
  custody_stage,    // the journal row is at 'custody'
  recorded,         // every statement of the recording transaction ran; not yet committed
  committed,
};

struct ImportOptions {
  std::uint64_t size_limit = kCustodySizeLimit;
  // Hears the bytes copied and the source's size, at most every 100 ms and once at the end of the copy.
  std::function<void(std::uint64_t copied, std::uint64_t total)> progress;
  std::function<void(ImportStep)> after_step;  // tests only
};

// Imports the opened source into custody under the canonical workspace folder, holding the connection's
// lock from the start to the end.
Result<ImportResult, ImportFailure> import_document_blocking(const std::string& workspace_folder,
                                                             const ImportInput& input, const ImportSource& source,
                                                             WorkspaceConnection& connection,
                                                             const ImportOptions& options = {});

// The version of a document of the matter whose source hash is the hash and that is not tombstoned, the
// one created first, with one of its extract jobs if it has any.
struct HeldVersion {
  std::string document_id;
  std::string document_version_id;
  std::string custody_path;
  std::optional<std::string> job_id;
};
Result<std::optional<HeldVersion>, std::string> find_version_by_source_hash(db::Connection& connection,
                                                                            const std::string& source_hash,
                                                                            const std::string& matter_id);

// Whether the text may be a document's display name (see ImportInput::display_name).
bool is_display_name(std::string_view name);

// ".tessaron/documents/<16 hex of the matter id's SHA-256>/<2 hex>/<hash>.<extension>"
std::string custody_path_of(const std::string& matter_id, const std::string& hash, const std::string& extension);
// The staging file's name of an operation: its id with every ':' written as '-', and ".part".
std::string staging_name_of(const std::string& operation_id);

// What the recording transaction needs of one import whose custody file is in place.
struct CustodyRecord {
  std::string import_id;
  std::string document_id;
  bool new_document = true;
  std::string document_version_id;
  std::string job_id;
  std::string custody_path;
  std::string source_hash;
  std::string name;
  std::string extension;
  std::string media_type;
  std::uint64_t size_bytes = 0;
  std::string matter_id;
  std::int64_t expected_revision = 0;
};
Result<ImportResult, ImportFailure> custody_import_transaction(db::Connection& connection, const CustodyRecord& record,
                                                               const ImportOptions& options = {});

}  // namespace tessaron
