// Attached documents: the document check, the one writer of a document with its first version, source and
// snapshot, and the documentAttach and documentRemove commands. Nothing here reads or writes a file; a
// stored path is only text until the document foundation resolves it.
#include <cctype>
#include <utility>
#include <vector>

#include "common/record_checks.h"
#include "repositories/audit.h"
#include "repositories/matters/matters_internal.h"

namespace tessaron::repositories::matters {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The length of a leading Windows prefix: a drive ("C:"), a share ("\\server\share", either separator), a
// verbatim or device path ("\\?\name", "\\.\name", "\\?\UNC\server\share", "\\?\C:").
std::size_t windows_prefix_length(std::string_view name) {
  // Gives the index of the separator that ends the component, or the name's size when none
  // follows. In verbatim and device paths only a backslash ends a component, so a forward slash
  // there is an ordinary character.
  const auto component_end = [&](std::size_t from, bool any_separator) {
    std::size_t end = from;
    while (end < name.size() && !(any_separator ? is_separator(name[end]) : name[end] == '\\')) ++end;
    return end;
  };
  // The cast is needed because std::isalpha is undefined for a negative char, which a UTF-8 byte
  // may be. "C:report.pdf" gives 2, so the scan starts at "report.pdf".
  if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') return 2;
  if (name.rfind("\\\\?\\", 0) == 0) {
    const std::string_view rest = name.substr(4);
    if (rest.rfind("UNC\\", 0) == 0) {
      // The 8 skips the four characters of the verbatim mark and the four of "UNC\". For
      // "\\?\UNC\srv\share\a.txt" the server ends at 11 and the share at 17. Without a share the
      // prefix takes the whole name.
      const std::size_t server = component_end(8, false);
      return server < name.size() ? component_end(server + 1, false) : server;
    }
    if (rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':') return 6;
    return component_end(4, false);
  }
  if (name.rfind("\\\\.\\", 0) == 0) return component_end(4, false);
  // This test must stay behind the verbatim and device ones, since their names also begin with two
  // separators and a third character that is none. Three leading separators are not a share and
  // give 0.
  if (name.size() > 2 && is_separator(name[0]) && is_separator(name[1]) && !is_separator(name[2])) {
    const std::size_t server = component_end(2, true);
    return server < name.size() ? component_end(server + 1, true) : server;
  }
  return 0;
}

// The document record of an attach payload: every member but matterId.
DocumentInput record_of(const DocumentAttach& attach) {
  // The members are filled by position, so this order must follow DocumentInput's own. The matter
  // id travels beside the record as a separate argument.
  return DocumentInput{attach.id,          attach.path,      attach.name,      attach.size_bytes,
                       attach.fingerprint, attach.mime_type, attach.needs_ocr, attach.kind};
}

// The carried-over identifier, else a new one of the prefix.
RepositoryResult<std::string> carried_or_generated(const std::optional<std::string>& carried, std::string_view prefix) {
  // The carried identifier is returned unchecked here; insert_document_records has checked its
  // form before it calls this.
  if (carried) return *carried;
  return generate_prefixed_id(prefix);
}

// The empty preserved values make this a fresh document: version, source and snapshot get new ids,
// the content hash falls back to the fingerprint and the times to the present.
RepositoryResult<ExecutorOutcome> document_attach(db::Connection& connection, const DocumentAttach& attach) {
  auto attached = insert_document_records(connection, attach.matter_id, record_of(attach), PreservedDocumentValues{});
  if (!attached) return fail(std::move(attached).error());
  return ExecutorOutcome{"document.attached", std::move(attached).value()};
}

// Both deletes bind the matter id as well as the document id, so a document of another matter is
// left alone and the command ends in an error instead of an outcome.
RepositoryResult<ExecutorOutcome> document_remove(db::Connection& connection, const DocumentRemove& remove) {
  if (auto checked = as_validation(require_identifier(remove.id, "id")); !checked) {
    return fail(std::move(checked).error());
  }
  // The snapshots must go first: their delete finds them through the documents row, and once that
  // row is gone the join matches nothing.
  if (auto snapshots = delete_document_snapshots(connection, remove.id, remove.matter_id); !snapshots) {
    return fail(std::move(snapshots).error());
  }
  auto deleted = statements::execute(connection, "DELETE FROM documents WHERE id = ?1 AND matter_id = ?2", remove.id,
                                     remove.matter_id);
  if (!deleted) return fail(std::move(deleted).error());
  // No row is changed when the id is unknown or belongs to another matter. The count is what tells
  // this from a real removal, as the DELETE itself succeeds either way.
  if (auto one = require_single_row_changed(deleted.value(), "document"); !one) return fail(std::move(one).error());
  return outcome_with_id("document.removed", remove.id);
}

}  // namespace

// Takes the text after the last dot of the last real path component, in its own letter case:
// "a/b.tar.gz" gives "gz". A share prefix is never read as a file name, so "//srv/share.txt" gives
// an empty result.
std::string document_extension(std::string_view name) {
  std::string_view last;
  bool found = false;
  std::size_t start = windows_prefix_length(name);
  // The start may equal the size, where substr still gives an empty view; one step further it
  // would throw, and the condition ends the loop before that.
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view component = name.substr(start, end - start);
    // Empty and "." components are passed over, so "a/b.pdf/" and "a/b.pdf/." both still give
    // "pdf". A ".." is kept as the last component and leads to an empty extension below.
    if (!component.empty() && component != ".") {
      last = component;
      found = true;
    }
    start = end + 1;
  }
  if (!found || last == "..") return {};
  const std::size_t dot = last.rfind('.');
  // A dot in first place marks a hidden name and a dot at the end has nothing after it: ".env" and
  // "notes." have no extension.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == last.size()) return {};
  return std::string(last.substr(dot + 1));
}

// Used both for a single attach and for each document of the legacy import, so a change here moves
// both. A size of zero passes; the path, unlike name, fingerprint and type, is given no byte limit
// here.
Status<RepositoryError> validate_document_input(const DocumentInput& record) {
  if (auto checked = as_validation(require_identifier(record.id, "document.id")); !checked) return checked;
  if (auto checked = as_validation(require_text(record.path, "document.path")); !checked) return checked;
  if (auto checked = require_bounded_text(record.name, "document.name", 1'000); !checked) return checked;
  if (auto checked = require_bounded_text(record.fingerprint, "document.fingerprint", 1'000); !checked) return checked;
  if (auto checked = require_bounded_text(record.mime_type, "document.mimeType", 500); !checked) return checked;
  if (record.size_bytes < 0) return fail(repository_validation_error("document.sizeBytes is invalid"));
  // An absent kind is tested as "source", the same default that insert_document_records stores.
  return require_allowed_value(record.kind.value_or("source"), {"source", "draft", "filing", "correspondence", "other"},
                               "document.kind");
}

// Checks everything, settles the three ids, then runs five statements that stop at the first
// failure. It opens no transaction of its own, so rows written before a failure stay until the
// caller's transaction is rolled back.
RepositoryResult<Json> insert_document_records(db::Connection& connection, std::string_view matter_id,
                                               const DocumentInput& record, const PreservedDocumentValues& preserved) {
  if (auto checked = validate_document_input(record); !checked) return fail(std::move(checked).error());
  if (auto checked = as_validation(require_identifier(matter_id, "matterId")); !checked) {
    return fail(std::move(checked).error());
  }
  for (const auto& [value, field] : {std::pair{&preserved.version_id, "document.versionId"},
                                     std::pair{&preserved.source_id, "document.sourceId"},
                                     std::pair{&preserved.source_snapshot_id, "document.sourceSnapshotId"}}) {
    if (auto checked = require_optional_identifier(*value, field); !checked) return fail(std::move(checked).error());
  }
  if (auto checked = require_optional_bounded_text(preserved.content_hash, "document.contentHash", 1'000); !checked) {
    return fail(std::move(checked).error());
  }
  if (auto checked = require_optional_bounded_text(preserved.created_at, "document.createdAt", 100); !checked) {
    return fail(std::move(checked).error());
  }

  // All three ids are settled before the first INSERT, because the rows name one another by them
  // and a failed generation should leave nothing written.
  auto version_id = carried_or_generated(preserved.version_id, "document-version");
  if (!version_id) return fail(std::move(version_id).error());
  auto source_id = carried_or_generated(preserved.source_id, "source");
  if (!source_id) return fail(std::move(source_id).error());
  auto snapshot_id = carried_or_generated(preserved.source_snapshot_id, "source-snapshot");
  if (!snapshot_id) return fail(std::move(snapshot_id).error());

  const std::string extension = document_extension(record.name);
  const std::string kind = record.kind.value_or("source");
  const std::string content_hash = preserved.content_hash.value_or(record.fingerprint);
  const std::int64_t needs_ocr = record.needs_ocr ? 1 : 0;

  // Drops the number of changed rows and keeps only success or failure, so that each later
  // statement can hang on `written`.
  const auto run = [&](auto&&... statement) -> Status<RepositoryError> {
    auto changed = statements::execute(connection, statement...);
    if (!changed) return fail(std::move(changed).error());
    return ok_unit();
  };
  // current_version_id is left out because the version row does not exist yet. An absent
  // created_at falls through COALESCE to SQLite's current UTC time; a carried one is stored as
  // given.
  Status<RepositoryError> written = run(
      "INSERT INTO documents (id, matter_id, path, name, extension, size_bytes, fingerprint, needs_ocr, kind, "
      "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, COALESCE(?10, datetime('now')))",
      record.id, matter_id, record.path, record.name, extension, record.size_bytes, record.fingerprint, needs_ocr, kind,
      preserved.created_at);
  if (written) {
    written = run(
        "INSERT INTO document_versions (id, document_id, version_number, path, name, extension, size_bytes, "
        "fingerprint, mime_type, needs_ocr, created_at) "
        "VALUES (?1, ?2, 1, ?3, ?4, ?5, ?6, ?7, ?8, ?9, COALESCE(?10, datetime('now')))",
        version_id.value(), record.id, record.path, record.name, extension, record.size_bytes, record.fingerprint,
        record.mime_type, needs_ocr, preserved.created_at);
  }
  if (written) {
    // The document and its version point at each other, so this link can only be set once both
    // rows are there.
    written = run("UPDATE documents SET current_version_id = ?2 WHERE id = ?1", record.id, version_id.value());
  }
  if (written) {
    written = run(
        "INSERT INTO sources (id, matter_id, kind, document_id, title, canonical_locator, publisher, created_at) "
        "VALUES (?1, ?2, 'matter-document', ?3, ?4, ?5, '', COALESCE(?6, datetime('now')))",
        source_id.value(), matter_id, record.id, record.name, record.path, preserved.created_at);
  }
  if (written) {
    // The snapshot joins the source to the version and therefore comes last. Its capture time is
    // the document's created_at when one was carried over.
    written = run(
        "INSERT INTO source_snapshots (id, source_id, document_version_id, content_hash, captured_at) "
        "VALUES (?1, ?2, ?3, ?4, COALESCE(?5, datetime('now')))",
        snapshot_id.value(), source_id.value(), version_id.value(), content_hash, preserved.created_at);
  }
  if (!written) return fail(std::move(written).error());

  // The legacy import reads "id" and "sourceSnapshotId" back from this object to link evidence, so
  // these two keys must keep their names. The ids are moved out only now that no statement needs
  // them.
  Json attached = Json::object();
  attached["contentHash"] = content_hash;
  attached["fingerprint"] = record.fingerprint;
  attached["id"] = record.id;
  attached["kind"] = kind;
  attached["name"] = record.name;
  attached["path"] = record.path;
  attached["sourceId"] = std::move(source_id).value();
  attached["sourceSnapshotId"] = std::move(snapshot_id).value();
  attached["versionId"] = std::move(version_id).value();
  return attached;
}

// Must run while the documents and sources rows still exist, as the snapshots are reached through
// them. A document without snapshots is a success.
Status<RepositoryError> delete_document_snapshots(db::Connection& connection, std::string_view document_id,
                                                  std::string_view matter_id) {
  auto deleted = statements::execute(connection,
                              "DELETE FROM source_snapshots WHERE source_id IN (SELECT s.id FROM sources s "
                              "JOIN documents d ON d.id = s.document_id WHERE d.id = ?1 AND d.matter_id = ?2)",
                              document_id, matter_id);
  if (!deleted) return fail(std::move(deleted).error());
  return ok_unit();
}

// A source counts as the matter's when it carries the matter id itself or when its document
// belongs to the matter; either is enough. Like the delete above, it needs the sources and
// documents rows still in place.
Status<RepositoryError> delete_matter_snapshots(db::Connection& connection, std::string_view matter_id) {
  auto deleted = statements::execute(connection,
                              "DELETE FROM source_snapshots WHERE source_id IN (SELECT id FROM sources "
                              "WHERE matter_id = ?1 OR document_id IN (SELECT id FROM documents WHERE matter_id = ?1))",
                              matter_id);
  if (!deleted) return fail(std::move(deleted).error());
  return ok_unit();
}

// A command of another type is answered with the persistence error and leaves the database
// untouched.
RepositoryResult<ExecutorOutcome> execute_document_command(db::Connection& connection,
                                                           const RepositoryCommand& command) {
  if (const auto* attach = std::get_if<DocumentAttach>(&command)) return document_attach(connection, *attach);
  if (const auto* remove = std::get_if<DocumentRemove>(&command)) return document_remove(connection, *remove);
  return fail(repository_persistence_error());
}

}  // namespace tessaron::repositories::matters
