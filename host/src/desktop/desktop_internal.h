// Shared pieces of the GTK/WebKitGTK layer.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "application_context.h"
#include "framework.h"

namespace tessaron::desktop {

inline constexpr const char* kAppScheme = "app";
inline constexpr const char* kAppOrigin = "app://localhost";

// True when the address belongs to the application's own pages.
bool is_app_address(const char* uri);

// Serves the embedded assets under app://localhost/ with the page's content security policy.
void register_app_scheme(WebKitWebContext* context, const ApplicationContext& app);

// Receives command calls from the page of one window and answers them on the main thread.
struct BridgeTarget {
  std::string window_label;
  WebKitWebView* view = nullptr;
  const ManagedState* managed = nullptr;
  std::function<bool(CommandCall&&)>* invoke = nullptr;
};
void connect_command_bridge(WebKitUserContentManager* manager, BridgeTarget* target);

// Keeps the web view on the application's own pages and opens no new windows.
void connect_navigation_guard(WebKitWebView* view);

// Sends one event to the page of the view.
void dispatch_page_event(WebKitWebView* view, const std::string& event, const Json& payload);

}  // namespace tessaron::desktop
