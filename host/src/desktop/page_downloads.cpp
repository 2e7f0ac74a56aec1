// Files the page offers for download (an <a download> of one of its own blob: addresses, such as the billing
// CSV). The save dialog asks where, with the suggested name; the bytes arrive in a temporary file beside the
// picked path and replace it only whole, in one rename, once the download has ended (the dialog has asked to
// confirm a replacement). The page hears how it went as the "page-download" event: {fileName, ok, error}.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/os_error.h"
#include "common/os_random.h"
#include "desktop/desktop_internal.h"
#include "process/logging.h"

namespace tessaron::desktop {

namespace {

constexpr const char* kLogTarget = "app_lib::desktop";
constexpr const char* kStateKey = "tessaron-page-download";

struct PageDownload {
  std::string file_name;    // the name shown to the user: the picked file's
  std::string destination;  // the picked path
  std::string temporary;    // where the bytes arrive; empty until chosen
  bool reported = false;
};

PageDownload* state_of(WebKitDownload* download) {
  return static_cast<PageDownload*>(g_object_get_data(G_OBJECT(download), kStateKey));
}

void report(WebKitDownload* download, PageDownload& state, bool ok, const std::string& error) {
  if (state.reported) return;
  state.reported = true;
  Json payload = Json::object();
  payload["fileName"] = state.file_name;
  payload["ok"] = ok;
  payload["error"] = ok ? Json(nullptr) : Json(error);
  if (!ok) log_warn(kLogTarget, "Download of " + state.file_name + " failed: " + error);
  if (WebKitWebView* view = webkit_download_get_web_view(download)) dispatch_page_event(view, "page-download", payload);
}

void remove_temporary(PageDownload& state) {
  if (!state.temporary.empty()) (void)::unlink(state.temporary.c_str());
}

// The suggested name as one file name: its last segment, "download" when nothing of it is left.
std::string suggested_name(const char* suggested) {
  std::string name = suggested != nullptr ? std::filesystem::path(suggested).filename().string() : std::string();
  if (name.empty() || name == "." || name == "..") name = "download";
  return name;
}

// Sends the bytes to a fresh temporary file in the picked path's folder, or cancels the download.
void choose_destination(WebKitDownload* download, const std::string& picked) {
  PageDownload* state = state_of(download);
  if (state == nullptr) return webkit_download_cancel(download);
  if (picked.empty()) {
    state->reported = true;  // the user cancelled: nothing to tell
    return webkit_download_cancel(download);
  }
  const std::filesystem::path path(picked);
  state->destination = picked;
  state->file_name = path.filename().string();
  if (!path.has_parent_path() || path.filename().empty()) {
    report(download, *state, false, "The chosen path is not a file path");
    return webkit_download_cancel(download);
  }
  state->temporary =
      (path.parent_path() / ("." + state->file_name + "." + random_hex_id("download") + ".part")).string();
  char* uri = g_filename_to_uri(state->temporary.c_str(), nullptr, nullptr);
  if (uri == nullptr) {
    state->temporary.clear();
    report(download, *state, false, "The chosen path cannot be written");
    return webkit_download_cancel(download);
  }
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
}

struct PendingChoice {
  WebKitDownload* download;
};

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer raw) {
  std::unique_ptr<PendingChoice> pending(static_cast<PendingChoice*>(raw));
  std::string picked;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      picked = file;
      g_free(file);
    }
  }
  g_object_unref(dialog);
  choose_destination(pending->download, picked);
  g_object_unref(pending->download);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const std::string name = suggested_name(suggested);
  auto* state = new PageDownload{name, {}, {}, false};
  g_object_set_data_full(G_OBJECT(download), kStateKey, state, [](gpointer p) { delete static_cast<PageDownload*>(p); });
  if (const std::optional<std::string> scripted = scripted_dialog_answer()) {
    choose_destination(download, *scripted);
    return TRUE;
  }
  WebKitWebView* view = webkit_download_get_web_view(download);
  GtkWidget* top = view != nullptr ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      "Save File", top != nullptr && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE,
      nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_current_name(chooser, name.c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  g_signal_connect(native, "response", G_CALLBACK(on_dialog_response),
                   new PendingChoice{WEBKIT_DOWNLOAD(g_object_ref(download))});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  return TRUE;
}

// The whole download is in the temporary file: to the disk, then over the picked path in one step.
void on_finished(WebKitDownload* download, gpointer) {
  PageDownload* state = state_of(download);
  if (state == nullptr || state->reported || state->temporary.empty()) return;
  const int fd = ::open(state->temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    const std::string error = "Unable to write the file: " + os_error_text(errno);
    if (fd >= 0) ::close(fd);
    remove_temporary(*state);
    return report(download, *state, false, error);
  }
  ::close(fd);
  if (::rename(state->temporary.c_str(), state->destination.c_str()) != 0) {
    const std::string error = "Unable to save the file: " + os_error_text(errno);
    remove_temporary(*state);
    return report(download, *state, false, error);
  }
  report(download, *state, true, {});
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  PageDownload* state = state_of(download);
  if (state == nullptr) return;
  remove_temporary(*state);
  if (error != nullptr && g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    state->reported = true;
    return;
  }
  report(download, *state, false, error != nullptr ? error->message : "The download failed");
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
}

}  // namespace

bool is_page_blob_address(const char* uri) {
  if (uri == nullptr) return false;
  const std::string text(uri);
  const std::string prefix = std::string("blob:") + kAppOrigin + "/";
  return text.compare(0, prefix.size(), prefix) == 0;
}

void connect_page_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace tessaron::desktop
