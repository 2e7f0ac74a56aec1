/*
 * Turns a stored path text into an open parent folder and a final name, in two stages. The text is
 * first checked by its names alone, without touching the disk; only a text that passes is split at
 * its last slash and its parent opened beneath the workspace descriptor. The item itself is
 * neither opened nor tested for existence here.
 */
#include "workspace_access/stored_paths.h"

#include <vector>

#include "common/workspace_files.h"
#include "workspace_access/beneath.h"
#include "workspace_access/workspace_paths.h"

namespace tessaron {

namespace {

constexpr mode_t kFolderMode = 0700;

std::string_view store_folder(CustodyStore store) {
  return store == CustodyStore::documents ? kCustodyDocumentsFolder : kCustodyTrashFolder;
}

// The names of the text split at every "/", empty ones kept, so that "a//b" and "a/" are seen.
std::vector<std::string_view> split_names(std::string_view text) {
  std::vector<std::string_view> names;
  for (;;) {
    const std::size_t slash = text.find('/');
    names.push_back(text.substr(0, slash));
    if (slash == std::string_view::npos) return names;
    text.remove_prefix(slash + 1);
  }
}

// Compares name by name, so a folder that merely starts with the store's text does not pass:
// ".tessaron/documents2/a" fails at its second name.
bool well_formed(std::string_view stored, std::string_view folder) {
  if (stored.find('\0') != std::string_view::npos) return false;
  const std::vector<std::string_view> names = split_names(stored);
  const std::vector<std::string_view> store = split_names(folder);
  // At least one name must follow the store's own, so the store folder itself is refused as an
  // item.
  if (names.size() <= store.size()) return false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty() || names[i] == "." || names[i] == "..") return false;
    if (i < store.size() && names[i] != store[i]) return false;
  }
  return true;
}

}  // namespace

bool is_stored_path(std::string_view stored, CustodyStore store) { return well_formed(stored, store_folder(store)); }

Result<StoredLocation, std::string> resolve_stored_path(int workspace_fd, std::string_view stored, CustodyStore store,
                                                        MissingFolders missing) {
  const std::string_view folder = store_folder(store);
  if (!is_stored_path(stored, store)) {
    return fail("Stored path " + quoted_path(stored) + " is not a relative path inside " + std::string(folder));
  }
  // A slash is certain here: the check above demands more names than the store has, and the store
  // has at least one.
  const std::size_t slash = stored.rfind('/');
  const std::string_view parent = stored.substr(0, slash);
  auto opened = missing == MissingFolders::create ? make_folders_beneath(workspace_fd, parent, kFolderMode)
                                                  : open_folder_beneath(workspace_fd, parent);
  if (!opened) return fail(std::move(opened).error());
  return StoredLocation{std::move(opened).value(), std::string(stored.substr(slash + 1))};
}

}  // namespace tessaron
