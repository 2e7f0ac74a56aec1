// Shell open, clipboard text, process exit and restart.
#include "common/command_args.h"
#include "desktop/plugin_commands.h"
#include "config/shell_scope.h"

namespace tessaron::desktop {

void add_shell_clipboard_process_commands(PluginHandlers& h) {
  h["plugin:shell|open"] = [](PluginHost& host, PluginCall& call) {
    CommandArgs args(call.command, call.args);
    Result<std::string, std::string> path = args.text("path");
    if (!path) return refuse(call, path.error());
    // A long address is refused before anything reads it, and is not echoed back.
    if (path.value().size() > kShellOpenAddressLimit) {
      return refuse(call, "Not allowed to open the address: it is longer than " +
                              std::to_string(kShellOpenAddressLimit) + " bytes");
    }
    const Json& settings = host.context().plugin_settings;
    const bool enabled = settings.contains("shell") && settings["shell"].value("open", false);
    if (!enabled || !shell_open_allowed(path.value())) {
      return refuse(call, "Not allowed to open the address: " + path.value());
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(path.value().c_str(), nullptr, &error)) {
      std::string message = error ? error->message : "the address could not be opened";
      if (error) g_error_free(error);
      return refuse(call, message);
    }
    answer(call, nullptr);
  };

  h["plugin:clipboard-manager|write_text"] = [](PluginHost&, PluginCall& call) {
    CommandArgs args(call.command, call.args);
    Result<std::string, std::string> text = args.text("text");
    if (!text) return refuse(call, text.error());
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, text.value().data(), static_cast<gint>(text.value().size()));
    gtk_clipboard_store(clipboard);
    answer(call, nullptr);
  };

  h["plugin:process|exit"] = [](PluginHost& host, PluginCall& call) {
    CommandArgs args(call.command, call.args);
    Result<std::optional<std::int64_t>, std::string> code = args.optional_integer("code");
    if (!code) return refuse(call, code.error());
    host.exit_process(static_cast<int>(code.value().value_or(0)));
  };
  h["plugin:process|restart"] = [](PluginHost& host, PluginCall&) { host.restart_process(); };
}

}  // namespace tessaron::desktop
