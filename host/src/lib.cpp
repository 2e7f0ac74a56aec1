/*
 * Brings the host process up in a fixed order: shared state, plug-ins, the setup hook and
 * handlers, then the application context, and at the end the framework's build and event loop. The
 * handlers are installed before build, so they are in place when the loop starts. A failure at any
 * checked step prints its message and ends the process with code 101.
 */
#include "lib.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "app_shell/setup_hook.h"
#include "app_shell/window_lifecycle.h"
#include "config/application_context.h"
#include "dispatcher.h"
#include "config/embedded_assets.h"
#include "native_application.h"
#include "native_state.h"

namespace tessaron {

namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// The plug-ins, in the order in which the framework initialises them.
constexpr const char* kPlugins[] = {"fs", "dialog", "clipboard-manager", "shell", "notification",
                                    "os", "process", "deep-link", "http"};

// Carries the builder in and the context out of the thread; it stays on the starter's stack, which
// is sound because the starter joins.
struct ContextJob {
  const ContextBuilder* build;
  std::unique_ptr<ApplicationContext> context;
};

void* build_context_on_thread(void* raw) {
  auto* job = static_cast<ContextJob*>(raw);
  pthread_setname_np(pthread_self(), "generate-context");
  // An exception must not leave a thread's start routine, as that would end the process without
  // this message.
  try {
    job->context = (*job->build)(embedded_asset_table());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the generated application context failed during its creation: %s\n", e.what());
    std::fflush(stderr);
    std::_Exit(101);
  } catch (...) {
    std::fprintf(stderr, "the generated application context failed during its creation\n");
    std::fflush(stderr);
    std::_Exit(101);
  }
  return nullptr;
}

// std::_Exit runs no destructors or atexit handlers and need not flush streams, hence the flush
// before it.
[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

std::unique_ptr<ApplicationContext> build_context_with_large_stack(const ContextBuilder& build) {
  ContextJob job{&build, nullptr};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_t thread;
  // The thread is created only if the stack size was accepted; there is no fallback to the default
  // stack.
  const bool created = pthread_attr_setstacksize(&attributes, kContextThreadStack) == 0 &&
                       pthread_create(&thread, &attributes, build_context_on_thread, &job) == 0;
  pthread_attr_destroy(&attributes);
  if (!created) fatal("unable to create thread with 8MiB stack");
  // The join makes the context written by the thread visible here before it is moved out.
  pthread_join(thread, nullptr);
  return std::move(job.context);
}

}  // namespace

void run(Framework& framework) { run(framework, generate_context); }

void run(Framework& framework, const ContextBuilder& build_context) {
  // NativeState and WorkspaceAuthorizer get the same registry, so both work on one set of
  // authorizations.
  std::shared_ptr<AuthorizationRegistry> registry = make_authorization_registry();

  ManagedState& managed = framework.managed_state();
  managed.manage(std::make_shared<NativeState>(registry));
  managed.manage(std::make_shared<NativeApplication>());
  managed.manage(std::make_shared<WorkspaceAuthorizer>(WorkspaceAuthorizer{registry}));
  // Commands that send events to the pages (progress of a long import) reach the framework here; it outlives
  // the managed state, so the state holds it without owning it.
  managed.manage(std::shared_ptr<Framework>(std::shared_ptr<Framework>(), &framework));

  for (const char* plugin : kPlugins) framework.register_plugin(plugin);

  framework.set_setup_hook([&framework] {
    // fatal does not return, so the framework only ever sees a successful setup.
    Status<std::string> ready = setup_app(framework);
    if (!ready) fatal("Failed to setup app: " + ready.error());
    return ready;
  });
  framework.add_window_event_handler(
      [&framework](const std::string& label, WindowEvent& event) { on_window_event(framework, label, event); });
  framework.set_invoke_handler([](CommandCall&& call) { return invoke_handler(std::move(call)); });

  std::unique_ptr<ApplicationContext> context = build_context_with_large_stack(build_context);

  Status<std::string> built = framework.build(std::move(context));
  if (!built) fatal("error while running Tessaron: " + built.error());
  framework.run_event_loop();
  std::abort();  // not reached: the process ends inside the event loop
}

}  // namespace tessaron
