// A real migrated workspace with documents, versions, spans and review entries written by fixed SQL, for
// the tests of the document reads.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/repository_workspace.h"

namespace tessaron::document_reads_testing {

using repositories::testing::run_sql;

struct ReadsWorkspace : repositories::testing::RepositoryWorkspace {
  // A document of the matter named `name`, without versions.
  void add_document(const std::string& matter, const std::string& id, const std::string& name) {
    on_connection([&](db::Connection& c) {
      ASSERT_TRUE(run_sql(c,
                          "INSERT INTO documents (id, matter_id, path, name, extension, size_bytes, fingerprint) "
                          "VALUES (?1, ?2, 'documents/' || ?1, ?3, 'pdf', 0, 'f')",
                          id, matter, name));
    });
  }

  // A version of the document; `source_hash` none for one recorded without custody.
  void add_version(const std::string& document, const std::string& id, int number,
                   const std::optional<std::string>& source_hash, const std::string& extra_sql = "") {
    on_connection([&](db::Connection& c) {
      ASSERT_TRUE(run_sql(c,
                          "INSERT INTO document_versions (id, document_id, version_number, path, name, extension, "
                          "size_bytes, fingerprint, mime_type, source_hash, custody_path, created_at) "
                          "VALUES (?1, ?2, ?3, 'documents/' || ?1, 'v' || ?3 || '.pdf', 'pdf', 10, 'f', "
                          "'application/pdf', ?4, CASE WHEN ?4 IS NULL THEN NULL ELSE 'custody/' || ?1 END, "
                          "'2026-01-0' || ?3 || ' 10:00:00')",
                          id, document, number, source_hash));
      if (!extra_sql.empty()) {
        ASSERT_TRUE(run_sql(c, extra_sql, id));
      }
    });
  }

  void add_span(const std::string& matter, const std::string& document, const std::string& version, int ordinal,
                int page, std::optional<std::int64_t> paragraph, const std::string& source_hash,
                const std::string& text, int start, int end) {
    on_connection([&](db::Connection& c) {
      ASSERT_TRUE(run_sql(c,
                          "INSERT INTO extraction_spans (matter_id, document_id, document_version_id, ordinal, page, "
                          "paragraph, source_hash, text, start_offset, end_offset) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                          matter, document, version, ordinal, page, paragraph, source_hash, text, start, end));
    });
  }

  // Extracted and finalized with generation "gen-<id>", version "native-v1", digest "done-<id>", revision 1:
  // a version whose spans can be cited.
  static constexpr const char* kCitable =
      "UPDATE document_versions SET finalized_at = '2026-01-01 00:00:00', extraction_state = 'complete', "
      "extraction_quality = 'good', extraction_generation_id = 'gen-' || ?1, extraction_version = 'native-v1', "
      "extraction_completion_digest = 'done-' || ?1, extraction_revision = 1 WHERE id = ?1";

  void make_citable(const std::string& version) {
    on_connection([&](db::Connection& c) { ASSERT_TRUE(run_sql(c, kCitable, version)); });
  }

  void sql(const std::string& statement) {
    on_connection([&](db::Connection& c) {
      auto ran = c.execute_batch(statement);
      ASSERT_TRUE(ran.ok()) << ran.error() << ": " << statement;
    });
  }
};

}  // namespace tessaron::document_reads_testing
