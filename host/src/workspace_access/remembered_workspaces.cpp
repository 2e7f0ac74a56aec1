/*
 * Keeps a JSON list of approved folders on disk, ordered from oldest to newest. Lookup and update
 * both load the whole file again under one mutex, so objects that name the same file share its
 * state and hold no copy of their own. An update takes out the folder's earlier entry, appends the
 * folder, trims the front and writes the list back as a whole.
 */
#include "workspace_access/remembered_workspaces.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "process/application_folders.h"
#include "common/atomic_file.h"
#include "common/json_reader.h"
#include "workspace_access/workspace_paths.h"

namespace tessaron {

namespace {

constexpr const char* kListFileName = "approved-workspaces.json";

// Serialises the read-modify-write of the list within the process.
std::mutex& list_mutex() {
  static std::mutex mutex;
  return mutex;
}

// A file that does not open or parse, or has no "folders" array, yields an empty list; elements
// that are not strings are skipped singly. It takes no lock itself, so the caller must hold
// list_mutex().
std::vector<std::string> read_folders(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  auto parsed = read_json(text.str());
  std::vector<std::string> folders;
  if (!parsed || !parsed.value().is_object()) return folders;
  const auto it = parsed.value().find("folders");
  if (it == parsed.value().end() || !it->is_array()) return folders;
  for (const Json& folder : *it) {
    if (folder.is_string()) folders.push_back(folder.get<std::string>());
  }
  return folders;
}

}  // namespace

Result<RememberedWorkspaces, std::string> RememberedWorkspaces::in_application_data() {
  auto folder = application_data_folder();
  if (!folder) return fail(std::move(folder).error());
  return RememberedWorkspaces(folder.value() + "/" + kListFileName);
}

bool RememberedWorkspaces::contains(const std::string& canonical_folder) const {
  std::lock_guard<std::mutex> guard(list_mutex());
  for (const std::string& folder : read_folders(file_)) {
    if (paths_equal(folder, canonical_folder)) return true;
  }
  return false;
}

Status<std::string> RememberedWorkspaces::remember(const std::string& canonical_folder) const {
  const std::string text = path_text(canonical_folder);
  // A folder whose name is not UTF-8 cannot be written back unchanged; it is not remembered.
  if (text != canonical_folder) return ok_unit();
  std::lock_guard<std::mutex> guard(list_mutex());
  std::vector<std::string> folders = read_folders(file_);
  // Removing the old entry first turns a repeated approval into a move to the end, so duplicates
  // never use up the limit.
  std::erase_if(folders, [&](const std::string& folder) { return paths_equal(folder, canonical_folder); });
  folders.push_back(canonical_folder);
  if (folders.size() > kRememberedWorkspaceLimit) {
    // The front holds the oldest entries: with 33 folders and a limit of 32, only the first is
    // erased.
    folders.erase(folders.begin(), folders.end() - static_cast<std::ptrdiff_t>(kRememberedWorkspaceLimit));
  }
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(file_).parent_path(), error);
  if (error) return fail("create data folder: " + os_error_text(error.value()));
  Json list = {{"version", 1}, {"folders", folders}};
  return write_file_atomically(file_, list.dump(2) + "\n");
}

}  // namespace tessaron
