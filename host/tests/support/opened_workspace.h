// A workspace folder approved for the window "main", opened once (identity, key in a fake store, encrypted
// database at the current version) and holding a table of labels, for the tests of the recovery-key,
// backup and restore commands; and a helper that runs work in a forked child and kills it after a delay.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "native_state.h"
#include "secure_storage/key_vault.h"
#include "secure_storage/workspace_connection.h"
#include "secure_storage/workspace_manifest.h"
#include "support/database_fixture.h"
#include "support/fake_credential_store.h"
#include "support/temp_folder.h"
#include "workspace_access/picker_grants.h"
#include "workspace_security.h"

namespace tessaron::testing_support {

inline const std::string kPassphrase = "correct horse battery";

struct OpenedWorkspace {
  NativeState state{make_authorization_registry()};
  TempFolder temp;
  std::string folder;
  std::filesystem::path database;
  testing::FakeCredentialStore store;

  explicit OpenedWorkspace(const std::string& name = "matter", bool open = true)
      : folder(temp.make_folder(name)), database(std::filesystem::path(folder) / "ombra_matter.db") {
    EXPECT_TRUE(approve_workspace_for_window(state, "main", folder).ok());
    if (open) {
      sql("CREATE TABLE IF NOT EXISTS items(id INTEGER PRIMARY KEY, label TEXT); INSERT INTO items(label) VALUES ('" +
          name + "');");
    }
  }

  std::string uuid() const { return read_workspace_manifest(folder).value()->workspace_uuid; }
  std::string entry() const { return workspace_key_entry_name(uuid()); }
  std::string key() const { return store.entries.at(entry()); }

  // Runs statements on the window's cached connection, opening it when needed.
  void sql(const std::string& statements) {
    auto handle = open_workspace_connection(state, store, "main", folder);
    ASSERT_TRUE(handle.ok()) << handle.error().message;
    auto lock = handle.value()->lock();
    ASSERT_TRUE(lock.ok());
    ASSERT_TRUE(lock.value().connection().execute_batch(statements).ok()) << statements;
  }
  // The first column of every row of a query on the window's connection.
  std::vector<std::string> rows(const std::string& query) {
    auto handle = open_workspace_connection(state, store, "main", folder);
    EXPECT_TRUE(handle.ok()) << handle.error().message;
    if (!handle) return {"open failed: " + handle.error().message};
    auto lock = handle.value()->lock();
    std::vector<std::string> values;
    auto statement = lock.value().connection().prepare(query);
    if (!statement) return {"prepare failed: " + statement.error()};
    while (statement.value().step().value()) values.push_back(statement.value().column_text(0));
    return values;
  }
  // Ends the window's cached connection, as a restart does.
  void close() {
    (void)state.connections.with([](auto& map) { map.clear(); });
  }
  // A path that the native dialog made available to the window.
  std::string picked(const std::string& path) {
    EXPECT_TRUE(record_native_picker_grant(state.picker_grants, path).ok()) << path;
    return path;
  }
};

// Runs the work in a forked child and kills the child after the delay (or lets it finish when it is
// quicker). Answers whether the child finished on its own.
inline bool run_killed_after(std::chrono::microseconds delay, const std::function<void()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    work();
    _exit(0);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + delay;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return WIFEXITED(status);
}

}  // namespace tessaron::testing_support
