/*
 * Gathers the handlers of the plug-ins into one table and passes a call to the handler registered
 * under its key, which then has to answer it.
 */
#include "desktop/plugin_commands.h"

namespace tessaron::desktop {

namespace {

const PluginHandlers& plugin_handlers() {
  // Filled on first use and constant afterwards, so lookups need no lock.
  static const PluginHandlers handlers = [] {
    PluginHandlers h;
    add_app_and_os_commands(h);
    add_window_commands(h);
    add_shell_clipboard_process_commands(h);
    add_notification_commands(h);
    add_dialog_commands(h);
    add_http_commands(h);
    add_updater_commands(h);
    return h;
  }();
  return handlers;
}

}  // namespace

bool run_plugin_command(PluginHost& host, PluginCall&& call) {
  auto it = plugin_handlers().find(call.key);
  // The call is still unanswered here, so the caller has to answer it.
  if (it == plugin_handlers().end()) return false;
  it->second(host, call);
  return true;
}

}  // namespace tessaron::desktop
