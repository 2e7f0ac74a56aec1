/*
 * Registers the application as the desktop's handler for its link schemes and picks such links out
 * of a command line. The registration writes one desktop entry naming the executable, then runs
 * xdg-mime once per scheme to make that entry the default. The two halves meet through the entry's
 * Exec line: a clicked link comes back as an argument of a new launch, where links_in_arguments
 * finds it.
 */
#include "desktop/deep_links.h"

#include <glib.h>

#include <filesystem>
#include <fstream>

#include "process/application_folders.h"
#include "process/single_instance.h"

namespace tessaron::desktop {

namespace {

// Desktop entry Exec quoting: double quotes, with ", `, $ and \ escaped.
std::string exec_quoted(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    // The four escaped characters are ASCII, so the bytes of a multi-byte UTF-8 character pass
    // through unchanged. A space needs no escape, since the quotes keep the path one word.
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// Blocks until every xdg-mime run has ended, so call it off the main thread. A failure at a later
// scheme leaves the entry and the earlier defaults in place.
Status<std::string> register_url_schemes(const std::vector<std::string>& schemes, const std::string& executable) {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  Result<std::string, std::string> home = home_folder();
  std::filesystem::path applications;
  // A relative XDG_DATA_HOME is ignored, as the base directory specification asks. The home
  // folder's error therefore matters only when this variable gives no absolute path.
  if (data_home != nullptr && data_home[0] == '/') {
    applications = std::filesystem::path(data_home) / "applications";
  } else if (home) {
    applications = std::filesystem::path(home.value()) / ".local" / "share" / "applications";
  } else {
    return fail(home.error());
  }
  const std::string entry_name = std::string(kApplicationIdentifier) + ".desktop";
  std::string mime_types;
  // Each scheme ends with its own semicolon: "a" and "b" give
  // "x-scheme-handler/a;x-scheme-handler/b;".
  for (const std::string& scheme : schemes) mime_types += "x-scheme-handler/" + scheme + ";";
  const std::string entry = "[Desktop Entry]\nType=Application\nName=Tessaron\nExec=" + exec_quoted(executable) +
                            " %u\nMimeType=" + mime_types + "\nNoDisplay=true\nTerminal=false\n";
  std::error_code error;
  std::filesystem::create_directories(applications, error);
  if (error) return fail("Unable to create " + applications.string() + ": " + error.message());
  const std::filesystem::path target = applications / entry_name;
  // The temporary file lies in the same folder so that the rename stays on one file system and
  // replaces an old entry in one step.
  const std::filesystem::path temporary = applications / (entry_name + ".tmp");
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << entry;
    // Flushing before the check brings out write errors still held in the buffer; the end of the
    // block closes the file before it is renamed.
    file.flush();
    if (!file) return fail("Unable to write " + temporary.string());
  }
  std::filesystem::rename(temporary, target, error);
  if (error) return fail("Unable to write " + target.string() + ": " + error.message());

  for (const std::string& scheme : schemes) {
    const std::string mime = "x-scheme-handler/" + scheme;
    gchar* argv[] = {const_cast<gchar*>("xdg-mime"), const_cast<gchar*>("default"), const_cast<gchar*>(entry_name.c_str()),
                     const_cast<gchar*>(mime.c_str()), nullptr};
    gint status = 0;
    GError* spawn_error = nullptr;
    if (!g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status,
                      &spawn_error)) {
      std::string message = spawn_error ? spawn_error->message : "xdg-mime could not be started";
      if (spawn_error) g_error_free(spawn_error);
      return fail("Unable to register " + scheme + ": " + message);
    }
    // The spawn succeeding only means that xdg-mime started; a non-zero exit or a death by signal
    // shows up here.
    if (!g_spawn_check_wait_status(status, nullptr)) return fail("Unable to register " + scheme + ": xdg-mime failed");
  }
  return ok_unit();
}

std::vector<std::string> links_in_arguments(int argc, char** argv, const std::vector<std::string>& schemes) {
  std::vector<std::string> links;
  // Starts at 1 to skip the program's name, so a caller that builds its own argv must put
  // something in the first place.
  for (int i = 1; i < argc; ++i) {
    if (is_deep_link(argv[i], schemes)) links.emplace_back(argv[i]);
  }
  return links;
}

}  // namespace tessaron::desktop
