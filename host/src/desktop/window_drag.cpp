// Dragging the undecorated window from the page's drag area. The page marks the area with the attribute
// data-drag-region; controls inside it (buttons, links, form fields, menus, and anything marked
// data-no-drag) stay clickable. A primary-button press on the area asks the window manager to move the
// window from where the press happened. This is the framework's own behaviour, not a plug-in command.
#include "desktop/desktop_internal.h"

namespace tessaron::desktop {

namespace {

constexpr const char* kDragScript = R"JS(
(() => {
  const controls = 'button, a, input, select, textarea, [role="button"], [role="menu"], [role="menubar"], [role="menuitem"], [contenteditable], [data-no-drag]';
  window.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || event.defaultPrevented || !(event.target instanceof Element)) return;
    if (!event.target.closest('[data-drag-region]') || event.target.closest(controls)) return;
    window.webkit.messageHandlers.windowDrag.postMessage(event.detail >= 2 ? 'double' : 'press');
  });
})();
)JS";

struct LastPress {
  guint button = 0;
  gdouble x_root = 0, y_root = 0;
  guint32 time = 0;
  bool valid = false;
};

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer raw) {
  auto* press = static_cast<LastPress*>(raw);
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    *press = LastPress{event->button, event->x_root, event->y_root, event->time, true};
  }
  return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer raw) {
  if (event->button == GDK_BUTTON_PRIMARY) static_cast<LastPress*>(raw)->valid = false;
  return FALSE;
}

struct DragTarget {
  WebKitWebView* view;
  LastPress press;
};

void on_drag_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer raw) {
  auto* target = static_cast<DragTarget*>(raw);
  if (!is_app_address(webkit_web_view_get_uri(target->view))) return;
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(target->view));
  if (!GTK_IS_WINDOW(toplevel)) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* kind = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  const bool double_press = kind != nullptr && std::string(kind) == "double";
  g_free(kind);
  if (double_press) {
    // A double press on the drag area toggles maximisation, as a title bar does.
    if (gtk_window_is_maximized(GTK_WINDOW(toplevel))) {
      gtk_window_unmaximize(GTK_WINDOW(toplevel));
    } else {
      gtk_window_maximize(GTK_WINDOW(toplevel));
    }
    return;
  }
  if (!target->press.valid) return;  // released before the page's message arrived
  gtk_window_begin_move_drag(GTK_WINDOW(toplevel), static_cast<gint>(target->press.button),
                             static_cast<gint>(target->press.x_root), static_cast<gint>(target->press.y_root),
                             target->press.time);
  target->press.valid = false;
}

}  // namespace

void connect_window_drag(WebKitUserContentManager* manager, WebKitWebView* view) {
  auto* target = new DragTarget{view, {}};  // lives as long as the view
  g_object_set_data_full(G_OBJECT(view), "tessaron-window-drag", target,
                         [](gpointer data) { delete static_cast<DragTarget*>(data); });
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), &target->press);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), &target->press);
  webkit_user_content_manager_register_script_message_handler(manager, "windowDrag");
  g_signal_connect(manager, "script-message-received::windowDrag", G_CALLBACK(on_drag_message), target);
  WebKitUserScript* script = webkit_user_script_new(kDragScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace tessaron::desktop
