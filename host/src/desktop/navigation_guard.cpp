#include "common/address_origin.h"
#include "desktop/desktop_internal.h"
#include "process/logging.h"

namespace tessaron::desktop {

namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (is_page_blob_address(uri)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    if (!is_app_address(uri)) {
      // Only the scheme and host: the rest of an address can name a client or carry a token.
      log_warn("app_lib::desktop", "Refused navigation to " + (uri ? address_scheme_and_host(uri) : std::string("(none)")));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

void connect_navigation_guard(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace tessaron::desktop
