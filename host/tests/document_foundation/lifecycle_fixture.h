// A real migrated SQLCipher workspace approved for the window "main", with matters and documents imported
// into custody by the real import, for the tests of the review queue, the version export, the tombstone and
// the consistency audit.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "document_foundation/custody_import.h"
#include "support/document_samples.h"
#include "support/repository_workspace.h"
#include "support/schema_fixture.h"

namespace tessaron::lifecycle_testing {

namespace fs = std::filesystem;
using repositories::testing::run_sql;

inline constexpr const char* kMatter = "matter:one";

// "CODE: message" of a NativeError, "REVISION_CONFLICT n" for a conflict, or "ok".
template <class R>
std::string outcome(const R& result) {
  if (result) return "ok";
  const NativeError& error = result.error();
  if (error.code == "REVISION_CONFLICT") return "REVISION_CONFLICT " + error.details["currentRevision"].dump();
  return error.code + ": " + error.details.value("message", std::string());
}

struct LifecycleWorkspace : repositories::testing::RepositoryWorkspace {
  LifecycleWorkspace() { add_matter(kMatter); }

  // The bytes imported into the matter as a new document (or a version of `document_id`), at the matter's
  // current revision.
  ImportResult import(const std::string& name, const std::string& bytes, const std::string& matter = kMatter,
                      std::optional<std::string> document_id = {}) {
    const std::string path = temp.make_file("inbox/" + std::to_string(++sources_) + "/" + name, bytes);
    const ImportInput input{folder, matter, path, revision_of(matter), std::move(document_id)};
    auto source = open_import_source(path);
    EXPECT_TRUE(source) << (source ? "" : source.error());
    auto handle = open_workspace_connection(state, store, "main", folder);
    EXPECT_TRUE(handle);
    if (!source || !handle) return {};
    auto imported = import_document_blocking(folder, input, source.value(), *handle.value());
    EXPECT_TRUE(imported) << (imported ? "" : imported.error().message);
    return imported ? imported.value() : ImportResult{};
  }

  void sql(const std::string& statement) {
    on_connection([&](db::Connection& c) { ASSERT_TRUE(run_sql(c, statement)) << statement; });
  }
  std::vector<std::string> rows(const std::string& query) {
    std::vector<std::string> values;
    on_connection([&](db::Connection& c) { values = testing_support::texts(c, query); });
    return values;
  }
  std::int64_t count(const std::string& table) { return integer("SELECT count(*) FROM " + table); }

  fs::path at(const std::string& relative) const { return fs::path(folder) / relative; }
  std::string bytes_at(const std::string& relative) const { return testing_support::read_file(at(relative).string()); }
  // The names of the trash folder's files, sorted.
  std::vector<std::string> trash() const {
    std::vector<std::string> names;
    if (!fs::exists(at(".tessaron/trash"))) return names;
    for (const auto& entry : fs::directory_iterator(at(".tessaron/trash"))) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  int sources_ = 0;
};

}  // namespace tessaron::lifecycle_testing
