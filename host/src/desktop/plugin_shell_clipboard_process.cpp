// Shell open, clipboard text, process exit and restart.
#include "common/command_args.h"
#include "desktop/plugin_commands.h"

namespace tessaron::desktop {

void add_shell_clipboard_process_commands(PluginHandlers& h) {
  h["plugin:shell|open"] = [](PluginHost& host, PluginCall& call) {
    CommandArgs args(call.command, call.args);
    Result<std::string, std::string> path = args.text("path");
    if (!path) return refuse(call, path.error());
    // The call is answered with null only if open_in_browser reports success; otherwise its error
    // text goes back to the page.
    Result<Unit, std::string> opened = open_in_browser(host.context(), path.value());
    if (!opened) return refuse(call, opened.error());
    answer(call, nullptr);
  };

  h["plugin:clipboard-manager|write_text"] = [](PluginHost&, PluginCall& call) {
    CommandArgs args(call.command, call.args);
    Result<std::string, std::string> text = args.text("text");
    if (!text) return refuse(call, text.error());
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // The length is given in bytes, and GTK makes its own copy, so the text may go away when the
    // handler returns.
    gtk_clipboard_set_text(clipboard, text.value().data(), static_cast<gint>(text.value().size()));
    // Asks the clipboard manager to keep the text, so that it can still be pasted after this
    // process has ended.
    gtk_clipboard_store(clipboard);
    answer(call, nullptr);
  };

  h["plugin:process|exit"] = [](PluginHost& host, PluginCall& call) {
    CommandArgs args(call.command, call.args);
    Result<std::optional<std::int64_t>, std::string> code = args.optional_integer("code");
    if (!code) return refuse(call, code.error());
    // A missing code means 0. exit_process does not return, so a successful exit never answers the
    // call; restart below behaves the same way.
    host.exit_process(static_cast<int>(code.value().value_or(0)));
  };
  h["plugin:process|restart"] = [](PluginHost& host, PluginCall&) { host.restart_process(); };
}

}  // namespace tessaron::desktop
