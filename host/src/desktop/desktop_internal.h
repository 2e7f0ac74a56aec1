// Shared pieces of the GTK/WebKitGTK layer.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "config/application_context.h"
#include "process/framework.h"

namespace tessaron::desktop {

inline constexpr const char* kAppScheme = "app";
inline constexpr const char* kAppOrigin = "app://localhost";

// True when the address belongs to the application's own pages.
bool is_app_address(const char* uri);

// Serves the embedded assets under app://localhost/ with the page's content security policy.
void register_app_scheme(WebKitWebContext* context, const ApplicationContext& app);

// One call of a plug-in command ("plugin:<plugin>|<command>") that the capability grants, with the scope of
// its matching grants. Answered exactly once through respond.
struct PluginCall {
  std::string key;
  std::string plugin;
  std::string command;
  Json args = Json::object();
  std::string window_label;
  ScopeValues scope;
  std::function<void(CommandReply)> respond;
};

// Runs a granted plug-in command on the main thread; false when no plug-in answers the key.
using PluginInvoker = std::function<bool(PluginCall&&)>;

// Receives command calls from the page of one window and answers them on the main thread. Only the top
// frame of a window with a token is given it, and only calls that carry it are taken.
struct BridgeTarget {
  std::string window_label;
  std::string token;
  WebKitWebView* view = nullptr;
  const ManagedState* managed = nullptr;
  std::function<bool(CommandCall&&)>* invoke = nullptr;
  const GrantTable* grants = nullptr;
  PluginInvoker* plugins = nullptr;
};
void connect_command_bridge(WebKitUserContentManager* manager, BridgeTarget* target);

// Gives a test build's page the origins of the tests' stand-in services (window.__TESSARON_TEST_SERVICES__);
// nothing when there are none.
void hand_service_origins(WebKitUserContentManager* manager, const Json& origins);

// Lets a primary-button press on the page's drag area (data-drag-region) move the undecorated window.
void connect_window_drag(WebKitUserContentManager* manager, WebKitWebView* view);

// Opens an http or https address in the user's browser when the shell plug-in's settings allow opening;
// the refusal or the launcher's failure otherwise. The test build records the address instead when
// TESSARON_TEST_OPENED_ADDRESSES names a file (one address a line).
Result<Unit, std::string> open_in_browser(const ApplicationContext& context, const std::string& address);

// Keeps the web view on the application's own pages and opens no new windows: a link or form never loads
// a page in the window, not even one of the application's own (a relative link would reload the whole
// interface); a link clicked for a new window opens in the browser when it is an http or https address. A
// navigation to one of the page's own blob: addresses (an <a download> of it) becomes a download.
void connect_navigation_guard(WebKitWebView* view, const ApplicationContext* context);

// True for "blob:app://localhost/...": a blob the application's page made.
bool is_page_blob_address(const char* uri);

// Saves the downloads of the context's pages where the save dialog says, replacing a file only whole, and
// tells the page the outcome ("page-download" {fileName, ok, error}).
void connect_page_downloads(WebKitWebContext* context);

// In the test build, the answer of the next file dialog when the tests script them (TESSARON_TEST_DIALOG_ANSWERS
// or TESSARON_TEST_DIALOG_ANSWER; "" cancels); none otherwise, and always none in other builds.
std::optional<std::string> scripted_dialog_answer();

// Sends one event to the page of the view.
void dispatch_page_event(WebKitWebView* view, const std::string& event, const Json& payload);

}  // namespace tessaron::desktop
