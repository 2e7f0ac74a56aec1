/*
 * Lists the files and folders below one folder of the approved workspace as JSON, whole or by
 * page. Both entry points first pass the request through scan_root(), which checks it and opens
 * the folder, then have select_entries() walk from that descriptor and hand over the items that
 * pass matches(). Their callbacks turn items into entry_json() and add them to a Totals, and
 * result_head() joins both into the answer. The unpaged listing stops the walk at its entry limit;
 * the paged one lets it run on, since its totals and has_more need the full number of matches.
 */
#include "commands/files/directory_scan.h"

#include <algorithm>
#include <chrono>
#include <functional>

#include "commands/files/file_time.h"
#include "commands/files/workspace_walker.h"
#include "common/unique_fd.h"
#include "common/workspace_files.h"
#include "workspace_access/beneath.h"
#include "workspace_access/file_operation_limiter.h"
#include "workspace_access/workspace_paths.h"
#include "workspace_security.h"

namespace tessaron {

namespace {

// Compared with the lower-cased extension, so Setup.EXE is left out like setup.exe. Folders are
// exempt: one named build.bin stays listed.
constexpr std::string_view kExcludedExtensions[] = {"exe", "dll", "so", "dylib", "bin", "pack", "idx"};

struct Totals {
  std::uint64_t files = 0, dirs = 0, size = 0;
  void count(const WalkItem& item) {
    if (item.is_dir) {
      ++dirs;
    } else {
      ++files;
      size += item.size;
    }
  }
};

enum class Selection { Skip, Match, Stop };

// The walk's start: its path, checked, and the folder opened beneath the approved folder.
struct ScanRoot {
  std::string path;
  UniqueFd folder;
  std::string below_workspace;  // the root's path below the workspace folder ("" for the folder itself)
};

// The order matters: the rate limit comes before any work on the path, and authorization before
// the existence tests, so the messages of those tests are reached only for an authorized path.
Result<ScanRoot, std::string> scan_root(NativeState& state, const std::string& window_label,
                                        const std::string& path) {
  Status<std::string> charged = check_rate_limit(state, window_label);
  if (!charged) return fail(std::move(charged).error());
  auto authorized = authorize_scan_path(state, window_label, path);
  if (!authorized) return fail(std::move(authorized).error());
  const std::string root = authorized.value().path;
  if (!path_exists(root)) return fail("Directory does not exist: " + path);
  if (!is_existing_directory(root)) return fail("Path is not a directory: " + path);
  auto workspace = open_folder(authorized.value().workspace);
  if (!workspace) return fail(std::move(workspace).error());
  // Opened by its remaining path relative to the workspace's descriptor. The walk lists through
  // the resulting descriptor; the path text goes along for the paths that it reports.
  auto folder = open_folder_beneath(workspace.value().get(), path_below(root, authorized.value().workspace));
  if (!folder) return fail(std::move(folder).error());
  return ScanRoot{root, std::move(folder).value(), path_below(root, authorized.value().workspace)};
}

// Steps 4 to 7 of the entry selection, once the root, links and the listing bound are out.
bool matches(const ScanRoot& root, const WalkItem& item) {
  // Without metadata the type, size and time are unknown, so the item could be neither counted nor
  // described.
  if (!item.metadata_read) return false;
  if (!item.name.empty() && item.name[0] == '.') return false;
  // The workspace's database and its companions are no case files.
  if (item.depth == 1 && is_workspace_own_file(root.below_workspace.empty() ? item.name : root.below_workspace + "/" + item.name)) {
    // The test takes the path from the workspace folder, not the bare name: scanning "cases" and
    // meeting "a.db" asks about "cases/a.db".
    return false;
  }
  if (!item.is_dir) {
    const std::string extension = lower_case_extension(item.name);
    for (std::string_view excluded : kExcludedExtensions) {
      if (extension == excluded) return false;
    }
  }
  return true;
}

Json entry_json(const WalkItem& item) {
  Json entry = Json::object();
  entry["path"] = path_text(item.path);
  entry["name"] = path_text(item.name);
  entry["extension"] = item.is_dir ? std::string() : lower_case_extension(item.name);
  entry["size"] = item.is_dir ? 0 : item.size;
  entry["is_dir"] = item.is_dir;
  // A time before 1970 comes out as the empty text.
  entry["modified"] = filetime_to_rfc3339(filetime_from_timespec(item.modified));
  entry["fingerprint"] = "";
  entry["depth"] = item.depth;
  return entry;
}

// Walks the root and hands every matching item to on_match; may_continue can stop the walk before an item.
void select_entries(const ScanRoot& root, const std::function<bool()>& may_continue,
                    const std::function<void(const WalkItem&)>& on_match) {
  // Returning true passes over an item and goes on; false ends the whole walk. Links and
  // unreadable items are dropped before may_continue() is asked, so they cannot set off the entry
  // limit.
  walk_workspace(root.folder.get(), root.path, [&](const WalkItem& item) {
    if (item.error) return true;
    // The walk reports the root only at depth 0.
    if (item.is_link || item.depth == 0) return true;
    if (!may_continue()) return false;
    if (matches(root, item)) on_match(item);
    return true;
  });
}

// The members that both answers begin with, in their order.
Json result_head(const std::string& root, Json entries, const Totals& totals) {
  Json result = Json::object();
  result["root"] = path_text(root);
  result["entries"] = std::move(entries);
  result["total_files"] = totals.files;
  result["total_dirs"] = totals.dirs;
  result["total_size"] = totals.size;
  return result;
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point started) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
}

}  // namespace

Result<Json, std::string> scan_directory(NativeState& state, const std::string& window_label, const std::string& path) {
  auto root = scan_root(state, window_label, path);
  if (!root) return fail(std::move(root).error());
  const auto started = std::chrono::steady_clock::now();
  Json entries = Json::array();
  Totals totals;
  bool truncated = false;
  select_entries(
      root.value(),
      [&] {
        // Asked before matches(), so once 5,000 entries are listed, the next item that gets this
        // far stops the walk and sets truncated, whether or not it would have been listed. The
        // totals then cover the listed entries only.
        if (entries.size() < kScanEntryLimit) return true;
        truncated = true;
        return false;
      },
      [&](const WalkItem& item) {
        entries.push_back(entry_json(item));
        totals.count(item);
      });
  Json result = result_head(root.value().path, std::move(entries), totals);
  result["truncated"] = truncated;
  result["scan_duration_ms"] = elapsed_ms(started);
  return result;
}

Result<Json, std::string> scan_directory_paginated(NativeState& state, const std::string& window_label,
                                                   const std::string& path, std::optional<std::uint64_t> cursor,
                                                   std::optional<std::uint64_t> page_size) {
  auto root = scan_root(state, window_label, path);
  if (!root) return fail(std::move(root).error());
  const std::uint64_t first = cursor.value_or(0);
  // A page size of 0 becomes 1 and 5,000 becomes 2,000. At least one entry per page keeps
  // next_cursor moving while matches remain.
  const std::uint64_t size = std::clamp<std::uint64_t>(page_size.value_or(kDefaultPageSize), 1, kMaximumPageSize);
  const auto started = std::chrono::steady_clock::now();
  Json entries = Json::array();
  Totals totals;
  std::uint64_t matched = 0;
  select_entries(
      root.value(), [] { return true; },
      [&](const WalkItem& item) {
        // The cursor is the number of matches to pass over in walk order. Matches outside the page
        // are still counted below.
        if (matched >= first && entries.size() < size) entries.push_back(entry_json(item));
        ++matched;
        totals.count(item);
      });
  // Taken before result_head() receives the entries by move.
  const std::uint64_t listed = entries.size();
  // With 4,500 matches and pages of 2,000, cursor 2,000 gives 4,500 > 4,000 and next_cursor 4,000;
  // cursor 4,000 lists 500 and ends with null. A cursor past the end lists nothing and also ends.
  const bool has_more = matched > first + listed;
  Json result = result_head(root.value().path, std::move(entries), totals);
  result["cursor"] = first;
  result["next_cursor"] = has_more ? Json(first + listed) : Json(nullptr);
  result["has_more"] = has_more;
  result["scan_duration_ms"] = elapsed_ms(started);
  return result;
}

}  // namespace tessaron
