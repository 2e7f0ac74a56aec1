/*
 * Drives the setup hook, the tray handlers and the close-request handler against a framework that
 * does nothing but record, and the file logger against a real folder. A test sets the recorder's
 * fields to choose what the framework answers, calls the function, and compares the recorded calls
 * as a whole list, so a missing, extra or reordered call fails. Callbacks handed to the framework
 * are kept, not run, which lets a test fire the folder-scope listener itself. Ending the process
 * is turned into an exception for the same reason.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "app_shell/setup_hook.h"
#include "app_shell/window_lifecycle.h"
#include "process/logging.h"
#include "native_state.h"
#include "support/null_framework.h"
#include "support/temp_folder.h"
#include "app_shell/tray.h"

namespace tessaron {
namespace {

// Thrown in place of ending the process, so that a test can catch it and read the exit code.
struct Exited {
  int code;
};

// Records what the setup hook and the tray handlers ask of the framework.
class DesktopFramework : public testing_support::NullFramework {
 public:
  // The state is managed from construction on, so it is in place before setup_app runs; the scope
  // test later reads the grants out of this same object.
  DesktopFramework() { managed.manage(std::make_shared<NativeState>(make_authorization_registry())); }

  // Any label other than "main" has no window, whatever window_exists says.
  bool has_window(const std::string& label) override { return window_exists && label == "main"; }
  std::optional<bool> is_visible(const std::string&) override { return visible; }
  std::optional<bool> is_minimized(const std::string&) override { return minimized; }
  void show_window(const std::string&) override { calls.push_back("show"); }
  void hide_window(const std::string&) override { calls.push_back("hide"); }
  void unminimize(const std::string&) override { calls.push_back("unminimize"); }
  void focus(const std::string&) override { calls.push_back("focus"); }
  void minimize(const std::string&) override { calls.push_back("minimize"); }
  bool tray_visible() override { return tray_shown; }
  // The call and the settings are recorded before the error is returned, so a refused tray still
  // shows up in calls.
  Status<std::string> create_tray(TraySettings settings) override {
    calls.push_back("tray");
    tray = std::move(settings);
    if (!tray_error.empty()) return fail(tray_error);
    return ok_unit();
  }
  // Fails on purpose in every test: a successful setup_app therefore also shows that this error is
  // not passed on.
  Status<std::string> register_deep_link_schemes() override {
    calls.push_back("deep-link");
    return fail(std::string("xdg-mime is missing"));
  }
  // Keeps the listener so that a test can send scope events after setup_app has returned.
  void subscribe_fs_scope(std::function<void(const FsScopeEvent&)> listener) override {
    calls.push_back("fs-scope");
    scope = std::move(listener);
  }
  Status<std::string> add_plugin(const std::string& name) override {
    calls.push_back("plugin " + name);
    // The default empty plugin_error_for matches neither "log" nor "updater", so both are added
    // unless a test names one.
    if (name == plugin_error_for) return fail("cannot add " + name);
    return ok_unit();
  }
  // A [[noreturn]] function must not return to its caller; throwing is the way out that keeps the
  // test process alive.
  [[noreturn]] void exit_process(int code) override { throw Exited{code}; }
  // The sign-in callback thread serves for ever: keep its body instead of running it.
  void start_detached_thread(std::function<void()> body) override {
    calls.push_back("thread");
    thread_body = std::move(body);
  }

  std::vector<std::string> calls;
  std::function<void()> thread_body;
  TraySettings tray;
  std::function<void(const FsScopeEvent&)> scope;
  bool window_exists = true;
  // An empty optional plays a query that failed. The defaults describe a window that is shown and
  // not minimized.
  std::optional<bool> visible = true;
  std::optional<bool> minimized = false;
  std::string tray_error;
  bool tray_shown = true;
  std::string plugin_error_for;
};

using Strings = std::vector<std::string>;

TEST(SetupHook, StepsInOrderAndAFailedSchemeRegistrationIsIgnored) {
  DesktopFramework framework;
  ASSERT_TRUE(setup_app(framework));
  // "thread" and the plugins after "deep-link" show that setup went on past the failed
  // registration.
  EXPECT_EQ(framework.calls, (Strings{"fs-scope", "tray", "deep-link", "thread", "plugin log", "plugin updater"}));
  EXPECT_FALSE(framework.tray.menu_on_left_click);
  ASSERT_EQ(framework.tray.menu.size(), 4u);
  EXPECT_EQ(framework.tray.menu[0].id, "show");
  EXPECT_EQ(framework.tray.menu[0].text, "Open Tessaron");
  EXPECT_EQ(framework.tray.menu[1].id, "hide");
  EXPECT_EQ(framework.tray.menu[1].text, "Minimize to Tray");
  // The entry without an id counts towards the four, which puts "quit" at index 3.
  EXPECT_TRUE(framework.tray.menu[2].id.empty());
  EXPECT_EQ(framework.tray.menu[3].id, "quit");
  EXPECT_EQ(framework.tray.menu[3].text, "Quit");
}

TEST(SetupHook, TrayAndPluginFailuresAreReturned) {
  DesktopFramework tray_fails;
  tray_fails.tray_error = "no tray";
  auto r = setup_app(tray_fails);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no tray");
  // "updater" is added after "log", so the two rounds cover a failure at the first plugin and one
  // after a plugin has already been added.
  for (const char* plugin : {"log", "updater"}) {
    DesktopFramework framework;
    framework.plugin_error_for = plugin;
    auto failed = setup_app(framework);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), std::string("cannot add ") + plugin);
  }
}

TEST(SetupHook, AllowedScopePathsBecomeNativePickerGrants) {
  testing_support::TempFolder temp;
  const std::string picked = temp.make_folder("Picked");
  DesktopFramework framework;
  ASSERT_TRUE(setup_app(framework));
  framework.scope({true, picked});
  // An event whose flag is false must leave no grant; the size check of 1 below would show 2 if it
  // did.
  framework.scope({false, temp.make_folder("Forbidden")});
  // The lambda returns by value, so the checks below work on a copy of the grants and not on the
  // shared map.
  auto grants = framework.managed.get<NativeState>().picker_grants.with([](auto& m) { return m[kNativePickerKey]; });
  ASSERT_TRUE(grants);
  EXPECT_EQ(grants.value().size(), 1u);
  // Grants are stored under the canonical path, which differs from the picked text when the temp
  // folder is reached through a symbolic link.
  EXPECT_EQ(grants.value().count(std::filesystem::canonical(picked).string()), 1u);
}

TEST(Tray, MenuItems) {
  struct Case {
    const char* id;
    bool window;
    Strings calls;
  };
  // An empty list means that the framework was asked for nothing: an unknown id is ignored, and so
  // are "show" and "hide" when there is no window.
  const Case cases[] = {
      {"show", true, {"show", "unminimize", "focus"}},
      {"hide", true, {"hide"}},
      {"other", true, {}},
      {"show", false, {}},
      {"hide", false, {}},
  };
  for (const Case& c : cases) {
    DesktopFramework framework;
    framework.window_exists = c.window;
    on_tray_menu_event(framework, c.id);
    EXPECT_EQ(framework.calls, c.calls) << c.id;
  }
  // Quitting must depend neither on a window being there nor on its being visible. The handler
  // leaves by the exception, so reaching FAIL means that it returned without asking for the exit.
  for (bool window : {true, false}) {
    DesktopFramework framework;
    framework.window_exists = window;
    framework.visible = false;
    try {
      on_tray_menu_event(framework, "quit");
      FAIL() << "quit must end the process";
    } catch (const Exited& e) {
      EXPECT_EQ(e.code, 0);
    }
  }
}

TEST(Tray, OnlyALeftClickOnReleaseTogglesTheWindow) {
  using K = TrayIconEvent::Kind;
  using B = TrayIconEvent::Button;
  using S = TrayIconEvent::State;
  struct Case {
    TrayIconEvent event;
    std::optional<bool> visible, minimized;
    Strings calls;
  };
  const Strings reveal{"show", "unminimize", "focus"};
  // A released left click hides the window if it is visible and not minimized, and reveals it
  // otherwise: visible and minimized (true, true) gives show, unminimize, focus. The remaining
  // rows vary the state, button or kind one at a time from the first row, and each must do
  // nothing.
  const Case cases[] = {
      {{K::Click, B::Left, S::Up}, true, false, {"hide"}},
      {{K::Click, B::Left, S::Up}, false, false, reveal},
      {{K::Click, B::Left, S::Up}, true, true, reveal},
      {{K::Click, B::Left, S::Up}, std::nullopt, false, reveal},  // a failed answer counts as not visible
      {{K::Click, B::Left, S::Up}, true, std::nullopt, {"hide"}},  // ... and as not minimized
      {{K::Click, B::Left, S::Down}, true, false, {}},
      {{K::Click, B::Right, S::Up}, true, false, {}},
      {{K::Click, B::Middle, S::Up}, true, false, {}},
      {{K::DoubleClick, B::Left, S::Up}, true, false, {}},
      {{K::Enter, B::Left, S::Up}, true, false, {}},
      {{K::Move, B::Left, S::Up}, true, false, {}},
      {{K::Leave, B::Left, S::Up}, true, false, {}},
  };
  int row = 0;
  for (const Case& c : cases) {
    DesktopFramework framework;
    framework.visible = c.visible;
    framework.minimized = c.minimized;
    on_tray_icon_event(framework, c.event);
    EXPECT_EQ(framework.calls, c.calls) << "row " << row++;
  }
  DesktopFramework no_window;
  no_window.window_exists = false;
  on_tray_icon_event(no_window, {K::Click, B::Left, S::Up});
  EXPECT_TRUE(no_window.calls.empty());
}

TEST(Tray, ACloseRequestMinimisesInsteadOfHidingWhenNoTrayIconIsShown) {
  for (bool shown : {true, false}) {
    DesktopFramework framework;
    framework.tray_shown = shown;
    // The handler answers through this pointer. Starting from false, a true below can come only
    // from the handler.
    bool prevent = false;
    WindowEvent event{WindowEventKind::CloseRequested, &prevent};
    on_window_event(framework, "main", event);
    EXPECT_TRUE(prevent);
    // Closing is prevented in both cases. Without a tray icon a hidden window would have no icon
    // to bring it back, so it is minimized instead.
    EXPECT_EQ(framework.calls, Strings{shown ? "hide" : "minimize"});
  }
}

TEST(FileLog, StaysUnderTheLimitKeepsOneOldFileAndCarriesUtcStampsAndTargets) {
  testing_support::TempFolder temp;
  const std::string folder = temp.make_folder("logs");
  ASSERT_TRUE(start_file_log(folder));
  ::testing::internal::CaptureStdout();
  // 600 lines of 200 characters are 120,000 bytes before stamps and targets, which has to overflow
  // the first file for the two files expected below. Standard output is captured meanwhile because
  // the logger writes there too.
  const std::string line(200, 'x');
  for (int i = 0; i < 600; ++i) log_info("app_lib::tests", line);
  ::testing::internal::GetCapturedStdout();
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 2u);  // the current file and one old one
  for (const auto& file : files) EXPECT_LE(std::filesystem::file_size(file), kLogFileLimit) << file;
  std::ifstream current(std::filesystem::path(folder) / kLogFileName);
  std::string first;
  std::getline(current, first);
  // With '[' at 0, a stamp such as 2025-12-15T12:00:00.123Z fills positions 1 to 24, which puts
  // 'T' at 11 and 'Z' at 24. The size test comes first so that the indexing stays in range. A
  // whole stamp at the top of the file also shows that the switch of files fell between two lines.
  EXPECT_TRUE(first.size() > 26 && first[0] == '[' && first[11] == 'T' && first[24] == 'Z') << first;
  EXPECT_NE(first.find("[info] [app_lib::tests] "), std::string::npos) << first;
}

}  // namespace
}  // namespace tessaron
