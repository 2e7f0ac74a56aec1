// A real migrated SQLCipher workspace with one matter, whose documents come in through the custody import
// and are extracted by the job runner on the window's connection; a second window approved for the same
// folder has a connection of its own, as another window of the application would.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document_foundation/custody_import.h"
#include "document_foundation/operations/extraction_jobs.h"
#include "support/repository_workspace.h"
#include "support/schema_fixture.h"

namespace tessaron::testing_support {

inline constexpr const char* kJobMatter = "matter:one";

struct ExtractionWorkspace : repositories::testing::RepositoryWorkspace {
  std::int64_t revision = 0;

  ExtractionWorkspace() {
    add_matter(kJobMatter);
    EXPECT_TRUE(approve_workspace_for_window(state, "second", folder).ok());
  }

  // Imports a file of that name and contents into the matter (a new document, or a version of one).
  ImportResult import(const std::string& name, const std::string& contents,
                      std::optional<std::string> document_id = {}) {
    const std::string path = temp.make_file("workspace/inbox/" + name, contents);
    auto source = open_import_source(path);
    EXPECT_TRUE(source.ok());
    auto handle = open_workspace_connection(state, store, "main", folder);
    EXPECT_TRUE(handle.ok());
    auto result = import_document_blocking(folder, ImportInput{folder, kJobMatter, path, revision, document_id},
                                           source.value(), *handle.value());
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
    if (!result) return {};
    revision = result.value().revision;
    return result.value();
  }

  // One run of the queue on the window's connection.
  Result<std::optional<DocumentJob>, std::string> run(const ExtractionJobOptions& options = {}) {
    auto handle = open_workspace_connection(state, store, "main", folder);
    EXPECT_TRUE(handle.ok());
    auto lock = handle.value()->lock();
    EXPECT_TRUE(lock.ok());
    return run_extraction_job(folder, lock.value().connection(), options);
  }
  DocumentJob ran(const ExtractionJobOptions& options = {}) {
    auto job = run(options);
    EXPECT_TRUE(job.ok()) << (job.ok() ? "" : job.error());
    EXPECT_TRUE(job.ok() && job.value().has_value());
    return job.ok() && job.value() ? *job.value() : DocumentJob{};
  }
  void run_all() {
    for (;;) {
      auto job = run();
      ASSERT_TRUE(job.ok()) << job.error();
      if (!job.value()) return;
    }
  }

  // Statements on the second window's own connection (usable while the first one is locked).
  void on_second(const std::function<void(db::Connection&)>& f) {
    auto handle = open_workspace_connection(state, store, "second", folder);
    ASSERT_TRUE(handle.ok()) << handle.error().message;
    auto lock = handle.value()->lock();
    ASSERT_TRUE(lock.ok());
    f(lock.value().connection());
  }
  void sql(const std::string& statements) {
    on_connection([&](db::Connection& c) {
      auto done = c.execute_batch(statements);
      ASSERT_TRUE(done.ok()) << done.error() << "\n" << statements;
    });
  }
  std::vector<std::string> rows(const std::string& query) {
    std::vector<std::string> values;
    on_connection([&](db::Connection& c) { values = texts(c, query); });
    return values;
  }
};

}  // namespace tessaron::testing_support
