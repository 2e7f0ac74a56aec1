/*
 * Drives the start-up routine with a framework that records what it is given and throws in place
 * of entering the event loop, so that the test gets control back and can look at the managed
 * state, plug-ins and handlers. Failures during the context build, the framework build and the
 * setup step end the process, so those tests run in a child process and check its exit code and
 * error text. The last two tests use NativeState directly and check how its locks behave once
 * broken.
 */
#include "lib.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "config/application_context.h"
#include "native_application.h"
#include "native_state.h"
#include "support/null_framework.h"

namespace tessaron {
namespace {

// Thrown by the fake event loop. That function is declared noreturn, so an exception is its only
// way back to the test. The type does not derive from std::exception, so a handler for that class
// would not swallow it.
struct LoopStarted {};

// Two error texts steer the fake: while build_error or tray_error is empty its step succeeds, and
// otherwise the step fails with that text.
class FakeFramework : public testing_support::NullFramework {
 public:
  void register_plugin(const std::string& name) override { plugins.push_back(name); }
  void set_setup_hook(std::function<Status<std::string>()> hook) override { setup = std::move(hook); }
  void add_window_event_handler(std::function<void(const std::string&, WindowEvent&)>) override { ++window_handlers; }
  void set_invoke_handler(std::function<bool(CommandCall&&)> handler) override { invoke = std::move(handler); }
  Status<std::string> build(std::unique_ptr<ApplicationContext> c) override {
    // The context is kept before the error check, so it is stored even when the build is made to
    // fail.
    context = std::move(c);
    if (!build_error.empty()) return fail(build_error);
    return ok_unit();
  }
  [[noreturn]] void run_event_loop() override {
    // The hook's result is dropped, so a failing setup has to end the process from inside the
    // hook. If it only returned the error, LoopStarted would follow and the setup death test would
    // fail.
    if (run_setup && setup) (void)setup();
    throw LoopStarted{};
  }
  Status<std::string> create_tray(TraySettings) override {
    if (!tray_error.empty()) return fail(tray_error);
    return ok_unit();
  }
  // The work is dropped, so no background thread outlives a test.
  void start_detached_thread(std::function<void()>) override {}

  std::vector<std::string> plugins;
  std::function<Status<std::string>()> setup;
  int window_handlers = 0;
  std::function<bool(CommandCall&&)> invoke;
  std::unique_ptr<ApplicationContext> context;
  std::string build_error;
  bool run_setup = false;
  std::string tray_error;
};

TEST(StartRoutine, ManagesStateRegistersPluginsAndRunsTheLoop) {
  FakeFramework framework;
  EXPECT_THROW(run(framework), LoopStarted);
  ASSERT_TRUE(framework.managed.has<NativeState>());
  ASSERT_TRUE(framework.managed.has<NativeApplication>());
  ASSERT_TRUE(framework.managed.has<WorkspaceAuthorizer>());
  // One registry, seen through both.
  EXPECT_EQ(framework.managed.get<NativeState>().authorizations.get(),
            framework.managed.get<WorkspaceAuthorizer>().registry.get());
  // The vectors are compared element by element, so the order of registration counts as well as
  // the names.
  EXPECT_EQ(framework.plugins, (std::vector<std::string>{"fs", "dialog", "clipboard-manager", "shell", "notification",
                                                          "os", "process", "deep-link", "http"}));
  EXPECT_EQ(framework.window_handlers, 1);
  ASSERT_TRUE(framework.invoke);
  ASSERT_TRUE(framework.context);
  EXPECT_EQ(framework.context->identity.product_name, "Tessaron");
}

TEST(StartRoutine, ContextBuiltOnALargeStack) {
  FakeFramework framework;
  std::size_t probe = 0;
  ContextBuilder deep = [&probe](AssetTable table) {
    // The array is volatile and written at both ends so that its 6 MiB are really used. With them,
    // probe becomes 6291456 + 1 = 6291457, and any value above 0 proves that this builder ran.
    volatile char big[6 * 1024 * 1024];  // more than a default thread stack of some systems, less than 8 MiB
    big[0] = 1;
    big[sizeof big - 1] = 2;
    probe = sizeof big + big[0];
    return generate_context(std::move(table));
  };
  EXPECT_THROW(run(framework, deep), LoopStarted);
  EXPECT_GT(probe, 0u);
}

TEST(StartRoutineDeathTest, FailingContextBuildExitsWith101) {
  ContextBuilder failing = [](AssetTable) -> std::unique_ptr<ApplicationContext> {
    throw std::runtime_error("bad version");
  };
  // The statement runs in a child process, so the framework is made inside it and the exit does
  // not end the test program. The text is searched for in the child's standard error.
  EXPECT_EXIT(
      {
        FakeFramework framework;
        run(framework, failing);
      },
      ::testing::ExitedWithCode(101), "generated application context failed during its creation");
}

TEST(StartRoutineDeathTest, FailingBuildExitsWith101AndTheError) {
  EXPECT_EXIT(
      {
        FakeFramework framework;
        framework.build_error = "a plug-in rejected its configuration";
        run(framework);
      },
      ::testing::ExitedWithCode(101), "error while running Tessaron: a plug-in rejected its configuration");
}

TEST(StartRoutineDeathTest, AFailingSetupStepEndsStartUpWithTheError) {
  EXPECT_EXIT(
      {
        FakeFramework framework;
        framework.run_setup = true;
        framework.tray_error = "the tray icon cannot be created";
        run(framework);
      },
      ::testing::ExitedWithCode(101), "Failed to setup app: the tray icon cannot be created");
}

TEST(NativeStateLocks, BrokenLocksAnswerTheirFixedMessagesForever) {
  NativeState state(make_authorization_registry());
  struct Case {
    std::function<void()> break_it;
    std::function<Result<Unit, std::string>()> use;
    const char* message;
  };
  const Case cases[] = {
      {[&] { state.authorizations->break_lock_for_test(); },
       [&] { return state.authorizations->with([](auto&) {}); }, "Workspace authorization registry is unavailable"},
      {[&] { state.connections.break_lock_for_test(); }, [&] { return state.connections.with([](auto&) {}); },
       "Failed to lock connection cache: poisoned lock: another task failed inside"},
      {[&] { state.picker_grants.break_lock_for_test(); }, [&] { return state.picker_grants.with([](auto&) {}); },
       "Native picker grant registry is unavailable"},
      {[&] { state.limiter.break_lock_for_test(); }, [&] { return state.limiter.with([](auto&) {}); },
       "Limiter lock error"},
  };
  for (const Case& c : cases) {
    // Each lock must work before it is broken, which also shows that breaking the earlier ones
    // left it alone.
    ASSERT_TRUE(c.use().ok());
    c.break_it();
    // The second use shows that a failed attempt does not repair the lock.
    for (int i = 0; i < 2; ++i) {
      auto r = c.use();
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.message);
    }
  }
}

TEST(NativeStateLocks, ATaskThatFailsInsideBreaksTheLock) {
  NativeState state(make_authorization_registry());
  // The exception reaches the caller unchanged, yet the lock stays broken behind it, while the
  // limiter's own lock goes on working.
  EXPECT_THROW((void)state.picker_grants.with([](auto&) -> int { throw std::runtime_error("task failed"); }),
               std::runtime_error);
  EXPECT_TRUE(state.picker_grants.broken());
  EXPECT_TRUE(state.limiter.with([](auto& m) { return m.size(); }).ok());
}

}  // namespace
}  // namespace tessaron
