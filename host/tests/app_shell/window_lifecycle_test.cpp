/*
 * Sends window events to the handler and checks what is left of a window's folder approval, cached
 * connection, picker grants and rate-limit bucket. The probe owns the native state, fills its maps
 * and reads them back, while the framework shares that state with the handler and records which
 * windows were hidden. Closing must keep everything, destroying must remove what belongs to that
 * label, and a broken lock must stop the removal at that point with one warning in the log.
 */
#include <gtest/gtest.h>

#include "app_shell/window_lifecycle.h"
#include "support/null_framework.h"
#include "support/temp_folder.h"
#include "workspace_security.h"
#include "support/workspace_state_fixture.h"

namespace tessaron {
namespace {

using testing_support::TempFolder;
using testing_support::WindowStateProbe;

// Only what the window-event handler uses: the managed state and hiding a window.
class WindowFramework : public testing_support::NullFramework {
 public:
  explicit WindowFramework(std::shared_ptr<NativeState> state) { managed.manage(std::move(state)); }
  void hide_window(const std::string& label) override { hidden.push_back(label); }

  std::vector<std::string> hidden;
};

// Sends the event and answers what the handler logged.
std::string deliver(Framework& framework, WindowEventKind kind, const std::string& label, bool* prevent_close) {
  WindowEvent event{kind, prevent_close};
  ::testing::internal::CaptureStdout();
  on_window_event(framework, label, event);
  return ::testing::internal::GetCapturedStdout();
}

// The members depend on their order of declaration: framework is built from alias_state(), which
// reads probe, so probe has to be declared before it.
class WindowLifecycle : public ::testing::Test {
 protected:
  WindowLifecycle() : probe(std::make_shared<WindowStateProbe>()), framework(alias_state()) {
    work = temp.make_folder("Work");
  }
  // Aliasing shared_ptr: it points at the state but shares ownership of the whole probe, so the
  // state is not deleted on its own and the probe lives as long as the framework holds it.
  std::shared_ptr<NativeState> alias_state() { return std::shared_ptr<NativeState>(probe, &probe->state); }

  std::string send(WindowEventKind kind, const std::string& label = "main", bool* prevent_close = nullptr) {
    return deliver(framework, kind, label, prevent_close);
  }

  // Approval makes the registry entry and populate fills the other maps. populate alone leaves the
  // window without an approved folder, which one test below relies on.
  void approve_and_populate(const std::string& label) {
    ASSERT_TRUE(approve_workspace_for_window(probe->state, label, work));
    probe->populate(label, work);
  }

  TempFolder temp;
  std::shared_ptr<WindowStateProbe> probe;
  WindowFramework framework;
  std::string work;
};

// The handler puts this before the error text that the revocation returned.
const std::string kWarning = "Unable to revoke destroyed window state: ";

TEST_F(WindowLifecycle, ACloseRequestOnlyHidesTheWindow) {
  approve_and_populate("main");
  bool prevent_close = false;
  // An empty answer means that nothing was logged, so the close went through without a warning.
  EXPECT_EQ(send(WindowEventKind::CloseRequested, "main", &prevent_close), "");
  EXPECT_TRUE(prevent_close);
  EXPECT_EQ(framework.hidden, std::vector<std::string>{"main"});
  EXPECT_EQ(probe->approved("main"), work);
  EXPECT_TRUE(probe->has_connection("main", work));
  EXPECT_TRUE(probe->has_bucket("main"));
}

TEST_F(WindowLifecycle, OtherEventsChangeNothing) {
  approve_and_populate("main");
  EXPECT_EQ(send(WindowEventKind::Focused), "");
  EXPECT_EQ(send(WindowEventKind::Other), "");
  EXPECT_TRUE(framework.hidden.empty());
  EXPECT_EQ(probe->approved("main"), work);
}

TEST_F(WindowLifecycle, DestroyingAWindowRevokesEverythingOfItsLabelOnly) {
  approve_and_populate("main");
  // Both windows hold the same folder, so the label alone tells their cached connections apart;
  // dropping by folder would take the other window's connection too.
  approve_and_populate("other");
  EXPECT_EQ(send(WindowEventKind::Destroyed), "");
  EXPECT_EQ(probe->approved("main"), "<none>");
  EXPECT_FALSE(probe->has_connection("main", work));
  EXPECT_FALSE(probe->has_grants("main"));
  EXPECT_FALSE(probe->has_bucket("main"));
  EXPECT_EQ(probe->approved("other"), work);
  EXPECT_TRUE(probe->has_connection("other", work));
  EXPECT_TRUE(probe->has_grants("other"));
  EXPECT_TRUE(probe->has_bucket("other"));

  EXPECT_EQ(send(WindowEventKind::Destroyed, "other"), "");
  EXPECT_TRUE(probe->has_grants(kNativePickerKey));  // dialog grants belong to no window
}

TEST_F(WindowLifecycle, AWindowWithoutAFolderStillLosesItsGrantsAndBucket) {
  // No approval here: the connection is cached for a folder that the registry does not link to the
  // window. Revocation learns the folder from the registry entry, so it cannot name this
  // connection, yet it must still go on to the grants and the bucket.
  probe->populate("main", work);
  EXPECT_EQ(send(WindowEventKind::Destroyed), "");
  EXPECT_FALSE(probe->has_grants("main"));
  EXPECT_FALSE(probe->has_bucket("main"));
  EXPECT_TRUE(probe->has_connection("main", work));  // no folder, so no connection to drop
}

TEST_F(WindowLifecycle, ABrokenLockStopsTheRevocationThereAndWarns) {
  struct Case {
    const char* map;
    std::string message;
    bool entry_kept, connection_kept, grants_kept, bucket_kept;
  };
  // Revocation goes registry, cache, grants, limiter and undoes nothing, so the flags turn false
  // for the steps before the broken one. With "grants" broken, the entry and the connection are
  // already gone (false, false), while the grants and the untouched bucket remain (true, true).
  const Case cases[] = {
      {"registry", "Workspace authorization registry is unavailable", true, true, true, true},
      {"cache", "Failed to lock connection cache: poisoned lock: another task failed inside", false, true, true, true},
      {"grants", "Native picker grant registry is unavailable", false, false, true, true},
      {"limiter", "Limiter lock error", false, false, false, true},
  };
  for (const Case& c : cases) {
    // A broken lock would carry over into the next row, so each row gets its own state.
    auto fresh = std::make_shared<WindowStateProbe>();
    WindowFramework window_framework(std::shared_ptr<NativeState>(fresh, &fresh->state));
    ASSERT_TRUE(approve_workspace_for_window(fresh->state, "main", work));
    fresh->populate("main", work);
    const std::string map = c.map;
    // The lock is broken after the approval and the filling, since both have to write to these
    // maps first.
    if (map == "registry") fresh->state.authorizations->break_lock_for_test();
    if (map == "cache") fresh->state.connections.break_lock_for_test();
    if (map == "grants") fresh->state.picker_grants.break_lock_for_test();
    if (map == "limiter") fresh->state.limiter.break_lock_for_test();

    const std::string logged = deliver(window_framework, WindowEventKind::Destroyed, "main", nullptr);
    // The newline at the end of the searched text makes sure that the message stops there, with
    // nothing appended.
    const std::string line = testing_support::log_line_with(logged, kWarning + c.message + "\n");
    EXPECT_NE(line.find("warn"), std::string::npos) << map << ": " << logged;
    EXPECT_NE(line.find("app_lib"), std::string::npos) << map << ": " << logged;

    // Read back only the maps whose lock still works.
    if (map != "registry") {
      EXPECT_EQ(fresh->approved("main") != "<none>", c.entry_kept) << map;
    }
    if (map != "cache") {
      EXPECT_EQ(fresh->has_connection("main", work), c.connection_kept) << map;
    }
    if (map != "grants") {
      EXPECT_EQ(fresh->has_grants("main"), c.grants_kept) << map;
    }
    if (map != "limiter") {
      EXPECT_EQ(fresh->has_bucket("main"), c.bucket_kept) << map;
    }
  }
}

}  // namespace
}  // namespace tessaron
