// Test helpers for the workspace schema on real SQLCipher files: a keyed workspace connection, the rows
// of a query as texts, the recorded versions, the steps up to a version, and a fixture holding the
// workspace's manifest and key and taking the archive before a reshaping migration as the open does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/database_fixture.h"
#include "db/migrations/runner.h"
#include "secure_storage/database_unlock.h"
#include "secure_storage/migration_archive.h"
#include "secure_storage/workspace_manifest.h"
#include "support/temp_folder.h"

namespace tessaron::testing_support {

inline const std::string kUuid = "4f6c2a1e-9b3d-4e5f-8a7b-0c1d2e3f4a5b";

// A keyed workspace connection on a real SQLCipher file, with foreign keys on as the workspace open does.
inline db::Connection open_workspace(const std::filesystem::path& path) {
  auto connection = db::Connection::open(path, db::OpenMode::CreateIfMissing);
  EXPECT_TRUE(connection.ok()) << connection.error();
  EXPECT_TRUE(unlock_database(connection.value(), kKey).ok());
  EXPECT_TRUE(connection.value().execute_batch("PRAGMA foreign_keys = ON;").ok());
  return std::move(connection).value();
}

// The first column of every row, as text (NULL as an empty text).
inline std::vector<std::string> texts(db::Connection& connection, const std::string& sql) {
  std::vector<std::string> values;
  auto query = connection.prepare(sql);
  if (!query) return {"prepare failed: " + query.error()};
  for (;;) {
    auto row = query.value().step();
    if (!row) return {"step failed: " + row.error()};
    if (!row.value()) return values;
    values.push_back(query.value().column_text(0));
  }
}

inline std::vector<std::string> recorded_versions(db::Connection& connection) {
  if (!db::migrations::table_exists(connection, "schema_migrations").value()) return {};
  return texts(connection, "SELECT version FROM schema_migrations ORDER BY version");
}

inline std::vector<std::string> versions_up_to(int last) {
  std::vector<std::string> versions;
  for (int v = 1; v <= last; ++v) versions.push_back(std::to_string(v));
  return versions;
}

// The steps of versions 1 to the given one.
inline std::vector<db::migrations::MigrationStep> steps_up_to(std::int64_t last) {
  std::vector<db::migrations::MigrationStep> steps;
  for (const auto& step : db::migrations::schema_migration_steps()) {
    if (step.version <= last) steps.push_back(step);
  }
  return steps;
}

class SchemaFixture : public ::testing::Test {
 protected:
  // The workspace's manifest and key, as the archive before a legacy migration needs them.
  void enroll(const TempFolder& folder) {
    ASSERT_TRUE(write_workspace_manifest(folder.path(), kUuid).ok());
    key_ = kKey;
  }

  // The archive as the workspace open takes it, with the key once the workspace is enrolled.
  db::migrations::TakeMigrationArchive take_archive() const {
    return [this](db::Connection& connection, std::string_view workspace_uuid) {
      return take_migration_archive(connection, workspace_uuid,
                                    key_ ? std::optional<std::string_view>(*key_) : std::nullopt);
    };
  }

  std::optional<std::string> key_;
};

}  // namespace tessaron::testing_support
