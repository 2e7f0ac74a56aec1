// The one walk over a workspace folder that the directory scans and the text excerpts share: pre-order
// (a folder right before its contents), folders in the order the system lists them, at most 12 levels
// below the root, links reported but never entered, and the entry filter applied to every item, the
// root included: a rejected folder is not entered. Every folder below the root is opened beneath the
// root's descriptor (workspace_access/beneath.h), so a folder swapped for a link after it was listed is
// reported as an error instead of entered.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace tessaron {

inline constexpr int kWalkDepthLimit = 12;

struct WalkItem {
  std::string path;  // the root's path followed by the names below it
  std::string name;  // the last component
  int depth = 0;     // 0 for the root
  bool error = false;         // the item or its folder listing could not be read
  bool metadata_read = false;  // the fields below are valid
  bool is_link = false;
  bool is_dir = false;  // a folder that is not a link
  std::uint64_t size = 0;
  timespec modified{};
};

// Whether the walk keeps the item: names beginning with "." (other than "." and "..") are rejected, and
// so are folders named like dependency, build and tool folders.
bool scan_entry_filter(const WalkItem& item);

// Calls visit for every item the walk reports; the walk stops when visit answers false. root_fd is the
// open root folder and root its path, which the items' paths begin with.
void walk_workspace(int root_fd, const std::string& root, const std::function<bool(const WalkItem&)>& visit);

// The same for the folder at an absolute path, opened with open_folder. A root that is no folder that
// can be opened so (a link, a file, a folder reached through a link) is reported and not entered.
void walk_workspace(const std::string& root, const std::function<bool(const WalkItem&)>& visit);

// The item's extension: the part of the name after its last full stop ("" without one), lower-cased.
std::string lower_case_extension(const std::string& name);

}  // namespace tessaron
