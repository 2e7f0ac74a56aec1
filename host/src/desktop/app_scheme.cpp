/*
 * Serves the application's own assets to its web views through a custom URI scheme, and tells
 * whether an address belongs to that scheme's origin. Registration hands WebKit a callback and the
 * application context; each later request resolves its path against the context's assets and is
 * finished with either a not-found error or a 200 response. Pages also carry a content security
 * policy.
 */
#include <gio/gio.h>

#include "config/content_security_policy.h"
#include "config/build_flavor.h"
#include "desktop/desktop_internal.h"

namespace tessaron::desktop {

namespace {

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* app = static_cast<const ApplicationContext*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<AssetResponse> response = resolve_asset_request(*app->assets, path ? path : "/");
  if (!response) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "The asset %s is not available", path);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The body moves to the heap because WebKit may read the stream after this function returns; the
  // bytes point into the string, and the free function deletes it with their last reference.
  auto* body = new std::string(std::move(response->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(reply, 200, "OK");
  webkit_uri_scheme_response_set_content_type(reply, response->mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The policy is built per page, since it takes in the script hashes kept under that page's key.
  if (response->is_page) {
    const std::string& policy =
        build::kDevelopment ? app->security.development_policy : app->security.production_policy;
    const std::string page_policy = page_content_security_policy(policy, app->assets->script_hashes(response->key));
    soup_message_headers_append(headers, "Content-Security-Policy", page_policy.c_str());
  }
  // The response takes ownership of the headers, so they are not released below with the other
  // three.
  webkit_uri_scheme_response_set_http_headers(reply, headers);
  webkit_uri_scheme_request_finish_with_response(request, reply);
  g_object_unref(reply);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

bool is_app_address(const char* uri) {
  if (uri == nullptr) return false;
  const std::string text(uri);
  // The slash ends the host name: an address that merely continues the origin's last characters
  // does not match.
  const std::string origin = std::string(kAppOrigin) + "/";
  return text == kAppOrigin || text.compare(0, origin.size(), origin) == 0;
}

void register_app_scheme(WebKitWebContext* context, const ApplicationContext& app) {
  // Only the pointer is kept, with no destroy callback, so the application context must outlive
  // the web context's requests.
  webkit_web_context_register_uri_scheme(context, kAppScheme, on_app_request, const_cast<ApplicationContext*>(&app),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace tessaron::desktop
