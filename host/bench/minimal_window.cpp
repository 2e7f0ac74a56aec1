// The smallest WebKitGTK program that shows the same page: one window, one web view and the app://
// scheme answered from the same embedded asset table. It prints "Page loaded" once the page has loaded.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <string>

#include "config/embedded_assets.h"

namespace {

// Borrowed from the unique_ptr in main, which lives until gtk_main has returned. on_request
// dereferences it unchecked, so it must be set before the first page load.
tessaron::AssetProvider* g_assets = nullptr;

void on_request(WebKitURISchemeRequest* request, gpointer) {
  std::optional<tessaron::AssetResponse> r = tessaron::resolve_asset_request(*g_assets, webkit_uri_scheme_request_get_path(request));
  // On the heap because the stream may be read after this function has returned. A path without an
  // asset gets an empty text/plain body instead of an error. Only the body is moved out of r; its
  // mime_type is still needed below.
  auto* body = new std::string(r ? std::move(r->body) : std::string());
  // Wraps the string's buffer without copying it; the callback deletes the string once the last
  // reference to the bytes is gone.
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, r ? r->mime_type.c_str() : "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These calls give up only this function's own references; the objects still in use hold theirs.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  auto assets = std::make_unique<tessaron::AssetProvider>(tessaron::embedded_asset_table());
  g_assets = assets.get();
  WebKitWebContext* context = webkit_web_context_new();
  // Must come before the load below, or the context would not know the app scheme.
  webkit_web_context_register_uri_scheme(context, "app", on_request, nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                     if (e == WEBKIT_LOAD_FINISHED) {
                       std::printf("Page loaded\n");
                       // Stdout is block-buffered when it goes to a pipe or file, so without the
                       // flush a waiting reader would see the line only at exit.
                       std::fflush(stdout);
                     }
                   }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, "app://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
