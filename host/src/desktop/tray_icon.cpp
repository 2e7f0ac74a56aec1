/*
 * Puts an icon with a menu into the desktop's tray. create() turns the settings' menu items into
 * GTK widgets, has the icon image written as a PNG and hands both to an app indicator. A click
 * travels from the GTK signal through an ItemData to the settings' on_menu_event. The indicator
 * pointer is stored last, and visible() reads its state from there.
 */
#include "desktop/tray_icon.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>

namespace tessaron::desktop {

namespace {

// Carried by a menu item's signal. The settings pointer leads into the TrayIcon, which therefore
// has to outlive the menu.
struct ItemData {
  const TraySettings* settings;
  std::string id;
};

// The folder is private to the user (process/application_folders.h).
std::string write_icon(const WindowIcon& icon, const std::string& folder) {
  if (folder.empty()) return {};
  std::error_code ignored;
  const std::string path = (std::filesystem::path(folder) / "tray-icon.png").string();
  // Written under a second name in the same folder, so the rename swaps in a finished PNG and a
  // failed save leaves the previous icon in place.
  const std::string temporary = path + ".tmp";
  // The pixbuf borrows the icon's bytes without copying them: four bytes a pixel, rows without
  // padding.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, kIconSize, kIconSize,
                                               kIconSize * 4, nullptr, nullptr);
  const gboolean saved = gdk_pixbuf_save(pixbuf, temporary.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  if (!saved) return {};
  std::filesystem::rename(temporary, path, ignored);
  return ignored ? std::string() : path;
}

}  // namespace

Result<TrayIcon*, std::string> TrayIcon::create(TraySettings settings, const WindowIcon& icon, const std::string& image_folder) {
  auto* tray = new TrayIcon(std::move(settings));  // lives until the process ends
  GtkWidget* menu = gtk_menu_new();
  if (menu == nullptr) return fail(std::string("Unable to create the tray menu"));
  for (const TrayMenuItem& item : tray->settings_.menu) {
    // An empty id makes a separator: its text is ignored and it gets no handler.
    GtkWidget* widget = item.id.empty() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.text.c_str());
    if (!item.id.empty()) {
      auto* data = new ItemData{&tray->settings_, item.id};
      g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
                         auto* d = static_cast<ItemData*>(p);
                         if (d->settings->on_menu_event) d->settings->on_menu_event(d->id);
                       }),
                       data);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  gtk_widget_show_all(menu);

  const std::string image = write_icon(icon, image_folder);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  AppIndicator* indicator = app_indicator_new("com.ombra.ai.pro", image.empty() ? "application-x-executable" : image.c_str(),
                                              APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (indicator == nullptr) return fail(std::string("Unable to create the tray icon"));
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  tray->indicator_ = indicator;
  return tray;
}

bool TrayIcon::visible() const {
  if (indicator_ == nullptr) return false;
  // Stays FALSE if the property cannot be read.
  gboolean connected = FALSE;
  g_object_get(indicator_, "connected", &connected, nullptr);
  return connected == TRUE;
}

}  // namespace tessaron::desktop
