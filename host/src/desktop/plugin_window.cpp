// The window plug-in's commands that the page's title bar uses. Each acts on the window named by the
// optional "label" argument, the calling window by default.
#include "desktop/plugin_commands.h"

namespace tessaron::desktop {

namespace {

using WindowAction = std::function<Json(GtkWindow*)>;

PluginHandler on_window(WindowAction action) {
  return [action = std::move(action)](PluginHost& host, PluginCall& call) {
    std::string label = call.window_label;
    if (call.args.is_object() && call.args.contains("label") && call.args["label"].is_string()) {
      label = call.args["label"].get<std::string>();
    }
    GtkWindow* window = host.gtk_window(label);
    if (window == nullptr) {
      refuse(call, "window not found");
      return;
    }
    answer(call, action(window));
  };
}

bool maximized(GtkWindow* window) { return gtk_window_is_maximized(window) == TRUE; }

}  // namespace

void add_window_commands(PluginHandlers& h) {
  h["plugin:window|minimize"] = on_window([](GtkWindow* w) {
    gtk_window_iconify(w);
    return Json(nullptr);
  });
  h["plugin:window|maximize"] = on_window([](GtkWindow* w) {
    gtk_window_maximize(w);
    return Json(nullptr);
  });
  h["plugin:window|unmaximize"] = on_window([](GtkWindow* w) {
    gtk_window_unmaximize(w);
    return Json(nullptr);
  });
  h["plugin:window|is_maximized"] = on_window([](GtkWindow* w) { return Json(maximized(w)); });
  h["plugin:window|is_minimized"] = on_window([](GtkWindow* w) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    return Json(gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0);
  });
  h["plugin:window|is_visible"] = on_window([](GtkWindow* w) { return Json(gtk_widget_get_visible(GTK_WIDGET(w)) == TRUE); });
  h["plugin:window|is_focused"] = on_window([](GtkWindow* w) { return Json(gtk_window_is_active(w) == TRUE); });
  h["plugin:window|title"] = on_window([](GtkWindow* w) {
    const char* title = gtk_window_get_title(w);
    return Json(title ? title : "");
  });
  // Closing asks first: the close handlers may keep the window and hide it instead.
  h["plugin:window|close"] = on_window([](GtkWindow* w) {
    gtk_window_close(w);
    return Json(nullptr);
  });
}

}  // namespace tessaron::desktop
