// The plug-in commands ("plugin:<name>|<command>") that the desktop layer answers. The bridge has already
// checked the capability grant; a handler runs on the main thread and answers its call exactly once,
// at once or later from any thread.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "desktop/desktop_internal.h"

namespace tessaron::desktop {

// What the plug-ins need of the framework.
class PluginHost {
 public:
  virtual ~PluginHost() = default;
  virtual const ApplicationContext& context() const = 0;
  // The toplevel of the window with the label; nullptr when there is none.
  virtual GtkWindow* gtk_window(const std::string& label) = 0;
  // The deep links the application was started with.
  virtual const std::vector<std::string>& start_links() const = 0;
  // Reports a path that the user picked in a native dialog to the file-system scope listeners.
  virtual void report_picked_path(const std::string& path) = 0;
  virtual void emit(const std::string& event, const Json& payload) = 0;
  [[noreturn]] virtual void exit_process(int code) = 0;
  // Starts the executable again with the same arguments and ends this process.
  [[noreturn]] virtual void restart_process() = 0;
};

using PluginHandler = std::function<void(PluginHost&, PluginCall&)>;
using PluginHandlers = std::map<std::string, PluginHandler, std::less<>>;  // by command key

void add_app_and_os_commands(PluginHandlers& handlers);
void add_window_commands(PluginHandlers& handlers);
void add_shell_clipboard_process_commands(PluginHandlers& handlers);
void add_notification_commands(PluginHandlers& handlers);
void add_dialog_commands(PluginHandlers& handlers);
void add_http_commands(PluginHandlers& handlers);
void add_updater_commands(PluginHandlers& handlers);

// Runs the call's handler; false when no plug-in answers its key.
bool run_plugin_command(PluginHost& host, PluginCall&& call);

// Helpers for handlers.
inline void answer(PluginCall& call, Json value) { call.respond(CommandReply::success(std::move(value))); }
inline void refuse(PluginCall& call, Json error) { call.respond(CommandReply::rejection(std::move(error))); }

}  // namespace tessaron::desktop
