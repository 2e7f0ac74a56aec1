// The tray icon through the status-notifier protocol (libayatana-appindicator).
#pragma once

#include <string>

#include "config/application_context.h"
#include "process/framework.h"

namespace tessaron::desktop {

class TrayIcon {
 public:
  // Builds the icon and its menu; the icon image is written as a PNG into the folder (a private one),
  // or the stock application icon is shown when the folder is empty or the image cannot be written.
  static Result<TrayIcon*, std::string> create(TraySettings settings, const WindowIcon& icon, const std::string& image_folder);

  // True while a status-notifier host shows the icon.
  bool visible() const;

 private:
  explicit TrayIcon(TraySettings settings) : settings_(std::move(settings)) {}
  TraySettings settings_;
  void* indicator_ = nullptr;
};

}  // namespace tessaron::desktop
