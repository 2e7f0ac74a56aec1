// What the start routine, the dispatcher and the handlers need of the desktop web-view framework. The
// desktop layer implements it on GTK and WebKitGTK; tests implement it without a display.
#pragma once

#include <functional>
#include <memory>
#include "common/json.h"
#include <optional>
#include <string>
#include <vector>

#include "commands/command_types.h"
#include "common/result.h"
#include "process/managed_state.h"

namespace tessaron {

struct ApplicationContext;

struct TrayMenuItem {
  std::string id;  // empty for a separator
  std::string text;
};

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  enum class State { Up, Down };
  Kind kind = Kind::Click;
  Button button = Button::Left;
  State state = State::Up;
};

struct TraySettings {
  std::vector<TrayMenuItem> menu;
  bool menu_on_left_click = false;
  std::function<void(const std::string& item_id)> on_menu_event;
  std::function<void(const TrayIconEvent&)> on_icon_event;
};

// A change of the file-system scope: a path the dialogs newly allowed, or one that was forbidden.
struct FsScopeEvent {
  bool allowed = true;
  std::string path;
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

  // Window queries and operations; a missing window or a failed query answers nothing.
  virtual bool has_window(const std::string& window_label) { return window_label == "main"; }
  virtual std::optional<bool> is_visible(const std::string&) { return std::nullopt; }
  virtual std::optional<bool> is_minimized(const std::string&) { return std::nullopt; }
  virtual void unminimize(const std::string&) {}
  virtual void minimize(const std::string&) {}
  virtual void focus(const std::string&) {}

  // The tray icon with its menu; it lives until the process ends.
  virtual Status<std::string> create_tray(TraySettings) { return ok_unit(); }
  // Whether a tray icon can be seen (a status-notifier host is present).
  virtual bool tray_visible() { return true; }
  // Registers the configured deep-link schemes for the current user; stops at the first failure. The desktop
  // framework does it on a thread of its own once the main window's page has loaded, and logs a failure.
  virtual Status<std::string> register_deep_link_schemes() { return ok_unit(); }
  // Listens to the paths that the dialogs add to the file-system scope.
  virtual void subscribe_fs_scope(std::function<void(const FsScopeEvent&)>) {}
  // Adds a plug-in to the running application ("log", "updater").
  virtual Status<std::string> add_plugin(const std::string&) { return ok_unit(); }
  // Starts a thread that lives on its own until it ends or the process does.
  virtual void start_detached_thread(std::function<void()> body);
  // Ends the process with the code.
  [[noreturn]] virtual void exit_process(int code);

  // Sends an event to the page of every window.
  virtual void emit(const std::string& event, const Json& payload) = 0;
};

}  // namespace tessaron
