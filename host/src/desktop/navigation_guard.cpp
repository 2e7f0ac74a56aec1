#include <cstring>
#include <string_view>

#include "common/address_origin.h"
#include "desktop/desktop_internal.h"
#include "process/logging.h"

namespace tessaron::desktop {

namespace {

// Only the scheme and host: the rest of an address can name a client or carry a token.
std::string shown_address(const char* uri) { return uri ? address_scheme_and_host(uri) : std::string("(none)"); }

std::string_view without_fragment(const char* uri) {
  const std::string_view address = uri ? uri : "";
  return address.substr(0, address.find('#'));
}

// A link to a place in the page already shown ("#section"): it scrolls, it loads nothing.
bool is_same_page_fragment(WebKitWebView* view, const char* uri) {
  const char* shown = webkit_web_view_get_uri(view);
  return uri != nullptr && shown != nullptr && std::strchr(uri, '#') != nullptr &&
         without_fragment(uri) == without_fragment(shown);
}

bool is_link_or_form(WebKitNavigationAction* action) {
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return true;
    default:
      return false;
  }
}

// A link the user clicked for a new window goes to the browser when it may; nothing else opens.
void open_new_window_link(WebKitNavigationAction* action, const char* uri, const ApplicationContext* context) {
  if (context == nullptr || uri == nullptr) return;
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
      !webkit_navigation_action_is_user_gesture(action)) {
    log_warn("app_lib::desktop", "Refused a new window for " + shown_address(uri));
    return;
  }
  Result<Unit, std::string> opened = open_in_browser(*context, uri);
  if (!opened) log_warn("app_lib::desktop", "Did not open " + shown_address(uri) + " in the browser");
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    open_new_window_link(action, uri, static_cast<const ApplicationContext*>(data));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (is_page_blob_address(uri)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  if (!is_app_address(uri)) {
    log_warn("app_lib::desktop", "Refused navigation to " + shown_address(uri));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // The application is one page: a link or a form that would load one of its addresses (a relative link in
  // a copilot answer, "./index.html") would reload the whole interface and drop what is being edited.
  if (is_link_or_form(action) && !is_same_page_fragment(view, uri)) {
    log_warn("app_lib::desktop", "Refused a link or form that would load the application's page again");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

void connect_navigation_guard(WebKitWebView* view, const ApplicationContext* context) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), const_cast<ApplicationContext*>(context));
}

}  // namespace tessaron::desktop
