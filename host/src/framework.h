// What the start routine, the dispatcher and the handlers need of the desktop web-view framework. The
// desktop layer implements it on GTK and WebKitGTK; tests implement it without a display.
#pragma once

#include <functional>
#include <memory>
#include "common/json.h"
#include <string>

#include "common/result.h"
#include "managed_state.h"

namespace tessaron {

struct ApplicationContext;

// The answer of one command call: its result, or its rejection value.
struct CommandReply {
  bool ok = true;
  Json value;

  static CommandReply success(Json v) { return {true, std::move(v)}; }
  static CommandReply rejection(Json v) { return {false, std::move(v)}; }
};

// One call from the web view, answered exactly once through respond.
struct CommandCall {
  std::string name;
  Json args = Json::object();
  std::string window_label;
  std::function<void(CommandReply)> respond;
  const ManagedState* managed = nullptr;
};

enum class WindowEventKind { CloseRequested, Destroyed, Focused, Other };

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::Other;
  // Set by a close handler that keeps the window open (it hides it instead).
  bool* prevent_close = nullptr;
};

class Framework {
 public:
  virtual ~Framework() = default;

  virtual ManagedState& managed_state() = 0;
  virtual void register_plugin(const std::string& name) = 0;
  virtual void set_setup_hook(std::function<Status<std::string>()> hook) = 0;
  virtual void add_window_event_handler(std::function<void(const std::string& window_label, WindowEvent&)> handler) = 0;
  virtual void set_invoke_handler(std::function<bool(CommandCall&&)> handler) = 0;
  virtual Status<std::string> build(std::unique_ptr<ApplicationContext> context) = 0;
  // Runs the event loop; the process ends inside it.
  [[noreturn]] virtual void run_event_loop() = 0;

  // Window operations, on the main thread.
  virtual void hide_window(const std::string& window_label) = 0;
  virtual void show_window(const std::string& window_label) = 0;

  // Sends an event to the page of every window.
  virtual void emit(const std::string& event, const Json& payload) = 0;
};

}  // namespace tessaron
