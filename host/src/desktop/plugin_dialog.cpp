// Native open, save and message dialogs. Every path the user picks is reported to the file-system scope
// listeners (they record it as a picker grant) before the page hears of it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "common/atomic_file.h"
#include "config/build_flavor.h"
#include "desktop/plugin_commands.h"

namespace tessaron::desktop {

namespace {

const Json& options_of(const PluginCall& call) {
  // Static, so that the returned reference stays valid when the call has no options object. In the
  // other case the reference points into call.args and must not outlive the call.
  static const Json empty = Json::object();
  if (call.args.is_object() && call.args.contains("options") && call.args["options"].is_object()) {
    return call.args["options"];
  }
  return empty;
}

std::string text_option(const Json& options, const char* key) {
  return options.contains(key) && options[key].is_string() ? options[key].get<std::string>() : std::string();
}

bool flag_option(const Json& options, const char* key) {
  // Only a JSON true counts: a missing key, the number 1 and the string "true" all give false.
  return options.contains(key) && options[key].is_boolean() && options[key].get<bool>();
}

void add_filters(GtkFileChooser* chooser, const Json& options) {
  if (!options.contains("filters") || !options["filters"].is_array()) return;
  // An extension such as "csv" becomes the pattern "*.csv". Entries that are not objects and
  // extensions that are not strings are skipped without refusing the call.
  for (const Json& filter : options["filters"]) {
    if (!filter.is_object()) continue;
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, text_option(filter, "name").c_str());
    if (filter.contains("extensions") && filter["extensions"].is_array()) {
      for (const Json& extension : filter["extensions"]) {
        if (extension.is_string()) gtk_file_filter_add_pattern(gtk_filter, ("*." + extension.get<std::string>()).c_str());
      }
    }
    // The chooser takes over the new filter's floating reference, so there is nothing to release
    // here.
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

void apply_default_path(GtkFileChooser* chooser, const std::string& path, bool save) {
  if (path.empty()) return;
  // The overloads with an error code report an unreadable or missing path as "not a directory"
  // instead of throwing.
  std::error_code error;
  const std::filesystem::path p(path);
  if (std::filesystem::is_directory(p, error)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), error)) {
    gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
  }
  // Only a save dialog can suggest a name that need not exist yet. For "/data/out/report.csv" with
  // an existing /data/out, it opens in that folder with "report.csv" filled in; a bare
  // "report.csv" has no parent, so only the name is set.
  if (save && p.has_filename()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
}

// What on_response needs after the command handler has returned, when its PluginCall reference can
// no longer be used. The host is held as a plain pointer and must outlive the dialog.
struct PendingDialog {
  PluginHost* host;
  std::function<void(CommandReply)> respond;
  bool multiple = false;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer raw) {
  // Takes back the ownership that show_file_dialog gave up when it connected the signal, so the
  // record is freed on every way out.
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(raw));
  Json picked = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    Json paths = Json::array();
    for (GSList* item = files; item != nullptr; item = item->next) {
      const std::string path(static_cast<char*>(item->data));
      pending->host->report_picked_path(path);
      paths.push_back(path);
    }
    g_slist_free_full(files, g_free);
    // With multiple set, the page gets an array even for a single pick; otherwise it gets one
    // plain string. Cancelling, or accepting with no file name, leaves null.
    if (!paths.empty()) picked = pending->multiple ? paths : paths[0];
  }
  // Drops the reference from gtk_file_chooser_native_new, which kept the dialog alive while it was
  // shown. The file names have to be read before this.
  g_object_unref(dialog);
  pending->respond(CommandReply::success(picked));
}

// Takes the first line of the answer file and writes the file back without it; no file or no line left
// cancels. The file is rewritten whole, so a test that writes the next answers meanwhile loses none of them
// to a half-written file.
std::string next_scripted_line(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  if (all.empty()) return {};
  // A file holding "/a\n\n/b\n" gives "/a", then an empty line that cancels, then "/b"; after that
  // the file is empty and further dialogs are cancelled too.
  const std::size_t end = all.find('\n');
  // Without a newline, end is npos: the whole text is the answer and an empty file is written
  // back.
  std::string line = all.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  (void)write_file_atomically(file, end == std::string::npos ? std::string_view() : std::string_view(all).substr(end + 1));
  return line;
}

// Test builds can answer dialogs without showing them. TESSARON_TEST_DIALOG_ANSWERS names a file with one
// answer per line, which successive dialogs take in order; TESSARON_TEST_DIALOG_ANSWER holds one path that
// every dialog picks. An empty answer cancels. A message box takes no answer: it is only acknowledged.
// Release and development builds read neither.
bool dialogs_scripted() {
  // Only asks whether a variable is set and takes no line, so a message box does not use up an
  // answer meant for the next file dialog.
  if constexpr (build::kTest) return std::getenv("TESSARON_TEST_DIALOG_ANSWERS") || std::getenv("TESSARON_TEST_DIALOG_ANSWER");
  return false;
}


void show_file_dialog(PluginHost& host, PluginCall& call, bool save) {
  const Json& options = options_of(call);
  // The directory and multiple flags apply to opening only; a save dialog ignores them because it
  // yields one file name.
  const bool directory = !save && flag_option(options, "directory");
  const bool multiple = !save && flag_option(options, "multiple");
  if (const std::optional<std::string> scripted = scripted_dialog_answer()) {
    const std::string& path = *scripted;
    // Null is also what a cancelled native dialog answers, and the scripted pick below keeps the
    // same array or string shape as on_response.
    if (path.empty()) return answer(call, nullptr);
    host.report_picked_path(path);
    return answer(call, multiple ? Json::array({path}) : Json(path));
  }
  const std::string title = text_option(options, "title");
  const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
  // A null title and null button labels leave GTK's defaults in place. When no window has the
  // label, the dialog simply has no parent.
  GtkFileChooserNative* native = gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(),
                                                             host.gtk_window(call.window_label), action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, multiple ? TRUE : FALSE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  add_filters(chooser, options);
  apply_default_path(chooser, text_option(options, "defaultPath"), save);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  auto* pending = new PendingDialog{&host, call.respond, multiple};
  // The dialog does not block: this function returns with the call unanswered, and on_response
  // answers it later from the main loop.
  g_signal_connect(native, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

// The response code is ignored, because closing the box also arrives as a response and both count
// as acknowledged.
void on_message_response(GtkDialog* dialog, gint, gpointer raw) {
  std::unique_ptr<std::function<void(CommandReply)>> respond(static_cast<std::function<void(CommandReply)>*>(raw));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  (*respond)(CommandReply::success("Ok"));
}

void show_message(PluginHost& host, PluginCall& call) {
  // The conditional yields a temporary, a copy of the arguments or an empty object, and binding it
  // to the reference keeps it alive to the end of the function.
  const Json& args = call.args.is_object() ? call.args : Json::object();
  const std::string message = text_option(args, "message");
  if (dialogs_scripted()) return answer(call, "Ok");
  const std::string kind = text_option(args, "kind");
  const GtkMessageType type = kind == "error" ? GTK_MESSAGE_ERROR : kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
  // The message goes in as an argument of "%s", so a percent sign in the page's text is not read
  // as a format directive.
  GtkWidget* dialog = gtk_message_dialog_new(host.gtk_window(call.window_label), GTK_DIALOG_MODAL, type,
                                             GTK_BUTTONS_OK, "%s", message.c_str());
  const std::string title = text_option(args, "title");
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response),
                   new std::function<void(CommandReply)>(call.respond));
  gtk_widget_show(dialog);
}

}  // namespace

void add_dialog_commands(PluginHandlers& h) {
  h["plugin:dialog|open"] = [](PluginHost& host, PluginCall& call) { show_file_dialog(host, call, false); };
  h["plugin:dialog|save"] = [](PluginHost& host, PluginCall& call) { show_file_dialog(host, call, true); };
  h["plugin:dialog|message"] = [](PluginHost& host, PluginCall& call) { show_message(host, call); };
}

// No value means that a real dialog must be shown, while an empty string means the scripted user
// cancelled; callers must keep the two apart. The answer file goes before the single path, and a
// call that reads the file consumes a line, so ask once per dialog.
std::optional<std::string> scripted_dialog_answer() {
  if constexpr (build::kTest) {
    if (const char* file = std::getenv("TESSARON_TEST_DIALOG_ANSWERS"); file && *file) return next_scripted_line(file);
    if (const char* path = std::getenv("TESSARON_TEST_DIALOG_ANSWER")) return std::string(path);
  }
  return std::nullopt;
}

}  // namespace tessaron::desktop
