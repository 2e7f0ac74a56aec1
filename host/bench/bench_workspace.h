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
