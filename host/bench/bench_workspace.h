// What the repository benchmarks share: an approved, migrated SQLCipher workspace whose key sits in a
// stand-in credential store, its locked connection on demand, and a bare statement runner that throws.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "native_state.h"
#include "repositories/audit.h"
#include "secure_storage/workspace_connection.h"
#include "support/fake_credential_store.h"
#include "support/temp_folder.h"
#include "workspace_security.h"

namespace bench {

// Runs one fixed statement with its values bound; a failure ends the benchmark.
template <class... Values>
void run(tessaron::db::Connection& c, std::string_view sql, const Values&... values) {
  auto ran = tessaron::db::changed_rows(c, sql, values...);
  if (!ran) throw std::runtime_error(ran.error());
}

// A new "<prefix>:<32 hex>" identifier; a failure ends the benchmark.
inline std::string new_id(std::string_view prefix) {
  auto id = tessaron::repositories::generate_prefixed_id(prefix);
  if (!id) throw std::runtime_error("no identifier");
  return id.value();
}

// One attached document written bare, as the write door writes it: the document, its first version, the
// current-version link, its source and the source's snapshot (a PDF, not in custody).
inline void insert_bare_document(tessaron::db::Connection& c, const std::string& matter, const std::string& id,
                                 const std::string& path, const std::string& name, std::int64_t size,
                                 const std::string& fingerprint) {
  const std::string version = new_id("document-version");
  const std::string source = new_id("source");
  const std::string snapshot = new_id("source-snapshot");
  run(c, "INSERT INTO documents (id, matter_id, path, name, extension, size_bytes, fingerprint, needs_ocr, kind, "
         "created_at) VALUES (?1, ?2, ?3, ?4, 'pdf', ?5, ?6, 0, 'source', datetime('now'))",
      id, matter, path, name, size, fingerprint);
  run(c, "INSERT INTO document_versions (id, document_id, version_number, path, name, extension, size_bytes, "
         "fingerprint, mime_type, needs_ocr, created_at) VALUES (?1, ?2, 1, ?3, ?4, 'pdf', ?5, ?6, "
         "'application/pdf', 0, datetime('now'))",
      version, id, path, name, size, fingerprint);
  run(c, "UPDATE documents SET current_version_id = ?2 WHERE id = ?1", id, version);
  run(c, "INSERT INTO sources (id, matter_id, kind, document_id, title, canonical_locator, publisher, created_at) "
         "VALUES (?1, ?2, 'matter-document', ?3, ?4, ?5, '', datetime('now'))",
      source, matter, id, name, path);
  run(c, "INSERT INTO source_snapshots (id, source_id, document_version_id, content_hash, captured_at) "
         "VALUES (?1, ?2, ?3, ?4, datetime('now'))",
      snapshot, source, version, fingerprint);
}

// Leaves the connection's statement cache as a session of the application leaves it: a dozen statements
// of the listings and writes prepared and kept (each holds lookaside slots of the connection while cached).
inline void warm_statement_cache(tessaron::db::Connection& c) {
  static constexpr const char* kTexts[] = {
      "SELECT id, name, status, updated_at FROM matters ORDER BY updated_at DESC, id",
      "SELECT id, matter_id, name, path, size_bytes, current_version_id FROM documents WHERE matter_id = ?1",
      "SELECT id, document_id, version_number, source_hash, lifecycle_state FROM document_versions WHERE id = ?1",
      "SELECT revision FROM domain_revisions WHERE scope_type = ?1 AND scope_id = ?2",
      "UPDATE domain_revisions SET revision = revision + 1 WHERE scope_type = ?1 AND scope_id = ?2",
      "SELECT id, stage FROM document_import_journal WHERE stage NOT IN ('finalized', 'rolled_back')",
      "SELECT id, status, document_version_id FROM document_jobs WHERE status = ?1",
      "SELECT event_id, event_type, entity_id FROM audit_events WHERE matter_id = ?1 ORDER BY rowid DESC",
      "SELECT ordinal, page, paragraph, text FROM extraction_spans WHERE document_version_id = ?1 ORDER BY ordinal",
      "SELECT id, kind, title, current_version_id FROM artefacts WHERE matter_id = ?1",
      "SELECT id, document_id, title FROM sources WHERE matter_id = ?1",
      "SELECT id, content_hash FROM source_snapshots WHERE source_id = ?1",
  };
  for (const char* text : kTexts) {
    auto leased = c.cached(text);
    if (!leased) throw std::runtime_error("statement cache: " + leased.error());
  }
}

struct BenchWorkspace {
  tessaron::NativeState state{tessaron::make_authorization_registry()};
  tessaron::testing_support::TempFolder temp;
  std::string folder = temp.make_folder("workspace");
  tessaron::testing::FakeCredentialStore store;
  std::string workspace_id;

  BenchWorkspace() {
    if (!tessaron::approve_workspace_for_window(state, "main", folder)) throw std::runtime_error("approval failed");
    on_connection([&](tessaron::db::Connection& c) {
      workspace_id = tessaron::repositories::read_workspace_uuid(c).value();
    });
  }

  // Runs f on the window's workspace connection, locked.
  template <class F>
  void on_connection(F&& f) {
    auto handle = tessaron::open_workspace_connection(state, store, "main", folder);
    if (!handle) throw std::runtime_error(handle.error().message);
    auto lock = handle.value()->lock();
    if (!lock) throw std::runtime_error(lock.error());
    f(lock.value().connection());
  }

  std::int64_t workspace_revision() {
    std::int64_t revision = 0;
    on_connection([&](tessaron::db::Connection& c) {
      revision = tessaron::repositories::read_domain_revision(c, "workspace", workspace_id).value();
    });
    return revision;
  }
};

}  // namespace bench
