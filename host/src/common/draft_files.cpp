/*
 * Names temporary files after the process that writes them and clears away those whose process has
 * ended. draft_name puts the name together and draft_writer takes the same shape apart, so the two
 * must change together. remove_stale_drafts asks draft_writer and process_is_gone about each
 * folder entry, then unlinks the matches in a second pass.
 */
#include "common/draft_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "common/hex.h"
#include "common/os_random.h"
#include "common/unique_fd.h"

namespace tessaron {

namespace {

constexpr std::size_t kRandomBytes = 8;
// INT_MAX, 2147483647, has ten digits; the cap also keeps the sum in draft_writer far from
// overflow.
constexpr std::size_t kMostPidDigits = 10;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string draft_name(const DraftKind& kind) {
  std::string name(kind.prefix);
  name += std::to_string(::getpid());
  name += '-';
  name += hex_lower(os_random_bytes(kRandomBytes));
  name += kind.suffix;
  return name;
}

std::optional<pid_t> draft_writer(std::string_view name, const DraftKind& kind) {
  // The length test keeps prefix and suffix from overlapping in a short name, which would make the
  // length of middle wrap around.
  if (kind.prefix.empty() || name.size() < kind.prefix.size() + kind.suffix.size()) return std::nullopt;
  if (!name.starts_with(kind.prefix) || !name.ends_with(kind.suffix)) return std::nullopt;
  std::string_view middle = name.substr(kind.prefix.size(), name.size() - kind.prefix.size() - kind.suffix.size());
  const std::size_t dash = middle.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash > kMostPidDigits) return std::nullopt;
  const std::string_view digits = middle.substr(0, dash);
  const std::string_view random = middle.substr(dash + 1);
  // std::to_string writes no leading zero, so a name with one did not come from draft_name.
  if (digits[0] == '0' || random.empty() || !is_lower_hex(random)) return std::nullopt;
  long long pid = 0;
  for (const char c : digits) {
    if (!is_digit(c)) return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  if (pid > INT_MAX) return std::nullopt;
  return static_cast<pid_t>(pid);
}

bool process_is_gone(pid_t pid) {
  // Signal 0 sends nothing; it only asks whether the process exists. Ids below 1 name process groups.
  if (pid <= 0) return false;
  // A failure with EPERM means the process exists but may not be signalled, so only ESRCH counts
  // as gone.
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

std::size_t remove_stale_drafts(int folder_fd, const DraftKind& kind) {
  // A listing of its own: a duplicate descriptor would share the caller's position in the folder.
  UniqueFd listing_fd(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing_fd.valid()) return 0;
  DIR* listing = ::fdopendir(listing_fd.get());
  if (listing == nullptr) return 0;
  // closedir will close the descriptor; without this release UniqueFd would close it a second
  // time.
  listing_fd.release();  // the listing owns it now
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(listing)) {
    const std::optional<pid_t> writer = draft_writer(entry->d_name, kind);
    // Names are only gathered here, so this loop does not change the folder while reading it.
    if (writer && process_is_gone(*writer)) stale.emplace_back(entry->d_name);
  }
  ::closedir(listing);

  std::size_t removed = 0;
  for (const std::string& name : stale) {
    struct stat info {};
    // Links are not followed: a symbolic link with a draft's name is skipped, whatever it points
    // to.
    if (::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    if (::unlinkat(folder_fd, name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

std::size_t remove_stale_drafts(const std::string& folder, const DraftKind& kind) {
  const UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_fd.valid()) return 0;
  return remove_stale_drafts(folder_fd.get(), kind);
}

}  // namespace tessaron
