/*
 * Opens, creates and renames items below a folder descriptor without following a symbolic link on
 * the way. The public functions screen the relative path, then reach open_beneath, which asks
 * openat2 for the whole walk or falls back to opening one component after another. Both ways
 * answer -1 with errno, and failure_text turns that into the caller's message, so nothing may
 * disturb errno in between. The test hook and the two resolution flags are shared by the whole
 * process.
 */
#include "workspace_access/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/os_error.h"
#include "workspace_access/workspace_paths.h"

namespace tessaron {

namespace {

// O_DIRECTORY refuses anything but a folder, and without O_PATH the descriptor can also be used
// for listing.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;
// O_EXCL makes the open fail when the name is taken, so an existing file is never truncated or
// written over.
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// O_PATH needs no read permission on the folder itself, so a folder that may be searched but not
// listed can still be passed through.
constexpr int kPassFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;  // a folder passed through
// Retries after the first attempt, so a walk that keeps being disturbed is tried nine times in
// all.
constexpr int kKernelRetries = 8;

std::atomic<bool> by_component{false};
// Set at the first ENOSYS and never cleared, so later opens go straight to the component walk.
std::atomic<bool> kernel_lacks_openat2{false};

// Lets run_hook return without taking the mutex while no hook is set.
std::atomic<bool> hook_set{false};
std::mutex hook_mutex;
std::shared_ptr<const std::function<void(std::string_view)>> hook;

// Copies the shared pointer under the mutex and calls it after unlocking: the hook may then
// replace itself without a deadlock, and the copy keeps the function alive while it runs.
void run_hook(std::string_view relative) {
  if (!hook_set.load(std::memory_order_acquire)) return;
  std::shared_ptr<const std::function<void(std::string_view)>> current;
  {
    std::lock_guard<std::mutex> lock(hook_mutex);
    current = hook;
  }
  if (current) (*current)(relative);
}

// Answers the refusal message, or nothing when the path may be resolved. The null byte has to be
// caught here because the system calls take C strings: "a\0b" would reach them as "a".
std::optional<std::string> screen_relative(std::string_view relative) {
  if (relative.find('\0') != std::string_view::npos) return std::string(kPathNullBytes);
  if (!relative.empty() && relative.front() == '/') return "Path " + quoted_path(relative) + " is not relative to its folder";
  for (const std::string& name : path_components(relative).names) {
    if (name == "..") return std::string(kPathTraversal);
  }
  return std::nullopt;
}

// Used to tell a link from another non-folder after ENOTDIR. It may change errno, so callers save
// theirs first.
bool is_link_at(int folder_fd, const std::string& name) {
  struct stat info {};
  return ::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// openat2 beneath the folder with no link followed; -1 with errno ENOSYS where the kernel lacks it.
int kernel_open(int root_fd, const std::string& relative, int flags, mode_t mode) {
  open_how how{};
  // Without O_NOFOLLOW a last name that is a link meets RESOLVE_NO_SYMLINKS too, and fails with ELOOP;
  // with it, O_DIRECTORY would answer ENOTDIR first. O_EXCL never follows a link either way.
  how.flags = static_cast<std::uint64_t>(flags & ~O_NOFOLLOW);
  // openat2 refuses a nonzero mode with EINVAL when nothing is to be created, where openat would
  // ignore it.
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  // RESOLVE_BENEATH fails with EXDEV when the walk would leave the root folder;
  // RESOLVE_NO_SYMLINKS covers every component, where O_NOFOLLOW covers only the last.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  for (int attempt = 0;; ++attempt) {
    const long fd = ::syscall(SYS_openat2, root_fd, relative.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    // EAGAIN: a rename elsewhere raced the walk and the kernel asks for another try.
    if ((errno == EINTR || errno == EAGAIN) && attempt < kKernelRetries) continue;
    return -1;
  }
}

// The same, one component after another, each opened with O_NOFOLLOW from the folder before it.
int component_open(int root_fd, std::string_view relative, int flags, mode_t mode) {
  const std::vector<std::string> names = path_components(relative).names;
  // No names means the root folder itself, which cannot be created, so the creation flags are
  // dropped.
  if (names.empty()) return ::openat(root_fd, ".", flags & ~(O_CREAT | O_EXCL), mode);
  // Owns the folder reached last, while root_fd stays the caller's. Each reset closes the folder
  // before it, which is no longer needed once the next one is open.
  UniqueFd passed;
  int at = root_fd;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    const int next = ::openat(at, names[i].c_str(), kPassFlags);
    if (next < 0) {
      // O_PATH with O_NOFOLLOW takes a link as itself, which then is not a folder.
      int error = errno;
      // Reported as ELOOP so that a link gives the same message here as through openat2.
      if (error == ENOTDIR && is_link_at(at, names[i])) error = ELOOP;
      errno = error;
      return -1;
    }
    passed.reset(next);
    at = next;
  }
  // Only the last name gets the caller's flags, so O_CREAT can never make a folder on the way. For
  // "a/b/c", "a" and "b" are opened with kPassFlags and "c" with these.
  const int fd = ::openat(at, names.back().c_str(), flags | O_NOFOLLOW, mode);
  if (fd < 0) {
    int error = errno;
    if (error == ENOTDIR && (flags & O_DIRECTORY) != 0 && is_link_at(at, names.back())) error = ELOOP;
    errno = error;
  }
  return fd;
}

// Expects a path that screen_relative has let through: the component walk has no check of its own
// against "..". The hook runs first, after the caller's screening and before anything is opened.
int open_beneath(int root_fd, std::string_view relative, int flags, mode_t mode) {
  run_hook(relative);
  if (!by_component.load() && !kernel_lacks_openat2.load()) {
    // openat2 answers ENOENT for an empty path, so the root itself is asked for as ".".
    const int fd = kernel_open(root_fd, relative.empty() ? std::string(".") : std::string(relative), flags, mode);
    // Any error but ENOSYS is the real answer; falling back on it would resolve a refused path a
    // second time.
    if (fd >= 0 || errno != ENOSYS) return fd;
    kernel_lacks_openat2.store(true);
  }
  return component_open(root_fd, relative, flags, mode);
}

// What the caller was after; it picks the wording of the failure.
enum class Intent { folder, file, create };

// The failure of the call that just failed, naming the path as shown.
std::string failure_text(std::string_view path, Intent intent) {
  // Read before any string is built, since an allocation may change errno.
  const int error = errno;
  const std::string shown = quoted_path(path);
  if (error == ELOOP) return "Path " + shown + " contains a symbolic link";
  if (error == EXDEV) return "Path " + shown + " is not relative to its folder";
  // Only where a folder was wanted: for a file, ENOTDIR concerns a folder on the way, so it falls
  // through to the general message with the system's text.
  if (error == ENOTDIR && intent == Intent::folder) return "Path " + shown + " is not a folder";
  return std::string(intent == Intent::create ? "Unable to create " : "Unable to open ") + shown + ": " +
         os_error_text(error);
}

// shown: the path as the failure names it.
Result<UniqueFd, std::string> open_folder_as(int root_fd, std::string_view relative, std::string_view shown) {
  // The path opened and the path shown differ when the walk starts elsewhere: open_folder opens
  // "home/a" from "/" but names "/home/a".
  UniqueFd fd(open_beneath(root_fd, relative, kFolderFlags, 0));
  if (!fd.valid()) return fail(failure_text(shown, Intent::folder));
  return fd;
}

// The folder part of a relative path ("" for the root itself) and its last name.
struct Split {
  std::string_view folder;
  std::string_view name;
};

// Trailing slashes go first, so "notes/a/" gives "notes" and "a", and a bare "a" gives "" and "a".
// The views point into the caller's text and must not outlive it.
Split split_last(std::string_view relative) {
  while (!relative.empty() && relative.back() == '/') relative.remove_suffix(1);
  const std::size_t slash = relative.rfind('/');
  if (slash == std::string_view::npos) return {"", relative};
  return {relative.substr(0, slash), relative.substr(slash + 1)};
}

// A descriptor of the folder that holds the item: the root itself, or one opened beneath it.
Result<int, std::string> holding_folder(int root_fd, std::string_view folder, UniqueFd& opened) {
  // The root is answered as the caller's own descriptor and opened stays empty; otherwise opened
  // owns the result and must outlive its use.
  if (path_components(folder).names.empty()) return root_fd;
  opened.reset(open_beneath(root_fd, folder, kPassFlags, 0));
  if (!opened.valid()) return fail(failure_text(folder, Intent::folder));
  return opened.get();
}

}  // namespace

// Strips the leading slashes and resolves the rest from a descriptor of "/", so an absolute path
// gets the same refusal of links as a relative one. "/" alone leaves an empty path and opens the
// root.
Result<UniqueFd, std::string> open_folder(const std::string& absolute_path) {
  if (absolute_path.find('\0') != std::string::npos) return fail(std::string(kPathNullBytes));
  if (absolute_path.empty() || absolute_path.front() != '/') return fail(std::string(kPathNotAbsolute));
  std::string_view relative = absolute_path;
  while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
  if (auto refused = screen_relative(relative)) return fail(std::move(*refused));
  const UniqueFd file_system_root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!file_system_root.valid()) return fail(failure_text("/", Intent::folder));
  return open_folder_as(file_system_root.get(), relative, absolute_path);
}

Result<UniqueFd, std::string> open_folder_beneath(int root_fd, std::string_view relative) {
  if (auto refused = screen_relative(relative)) return fail(std::move(*refused));
  return open_folder_as(root_fd, relative, relative);
}

Result<UniqueFd, std::string> open_file_beneath(int root_fd, std::string_view relative) {
  if (auto refused = screen_relative(relative)) return fail(std::move(*refused));
  UniqueFd fd(open_beneath(root_fd, relative, kReadFlags, 0));
  if (!fd.valid()) return fail(failure_text(relative, Intent::file));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(failure_text(relative, Intent::file));
  // Checked on the open descriptor, so the item examined is the very one handed back, whatever
  // happens to its name.
  if (!S_ISREG(info.st_mode)) return fail("Path " + quoted_path(relative) + " is not a regular file");
  const int status = ::fcntl(fd.get(), F_GETFL);
  // O_NONBLOCK was needed only for the open; it is cleared so that the caller gets a descriptor
  // with ordinary blocking reads.
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    return fail(failure_text(relative, Intent::file));
  }
  return fd;
}

Result<UniqueFd, std::string> create_file_beneath(int root_fd, std::string_view relative, mode_t mode) {
  if (auto refused = screen_relative(relative)) return fail(std::move(*refused));
  const std::string_view name = split_last(relative).name;
  // An empty path or a last "." would mean a folder, which cannot be created as a file.
  if (name.empty() || name == ".") return fail("Path " + quoted_path(relative) + " names no file");
  UniqueFd fd(open_beneath(root_fd, relative, kCreateFlags, mode));
  if (!fd.valid()) return fail(failure_text(relative, Intent::create));
  return fd;
}

Result<UniqueFd, std::string> make_folders_beneath(int root_fd, std::string_view relative, mode_t mode) {
  if (auto refused = screen_relative(relative)) return fail(std::move(*refused));
  // A duplicate, so that closing folders along the walk leaves the caller's descriptor open. For
  // an empty path the duplicate itself is the result.
  UniqueFd folder(::fcntl(root_fd, F_DUPFD_CLOEXEC, 0));
  if (!folder.valid()) return fail(failure_text(".", Intent::folder));
  std::string walked;
  for (const std::string& name : path_components(relative).names) {
    // The path so far, for messages: "a/b" is walked as "a", then "a/b".
    walked += walked.empty() ? name : "/" + name;
    if (name == ".") return fail("Path " + quoted_path(relative) + " names no folder");
    // EEXIST is accepted whatever the item is; the open below then refuses it if it is a link or
    // no folder. Folders made before a later failure stay in place.
    if (::mkdirat(folder.get(), name.c_str(), mode) != 0 && errno != EEXIST) {
      return fail(failure_text(walked, Intent::create));
    }
    auto next = open_folder_as(folder.get(), name, walked);
    if (!next) return fail(std::move(next).error());
    // Closes the parent and goes on from the child, so the next name is made inside the folder
    // that was really opened.
    folder = std::move(next).value();
  }
  return folder;
}

Status<std::string> rename_beneath(int root_fd, std::string_view from, std::string_view to) {
  // Both paths are screened before either folder is opened.
  for (const std::string_view relative : {from, to}) {
    if (auto refused = screen_relative(relative)) return fail(std::move(*refused));
    const std::string_view name = split_last(relative).name;
    if (name.empty() || name == ".") return fail("Path " + quoted_path(relative) + " names no item");
  }
  const Split source = split_last(from);
  const Split target = split_last(to);
  // These keep the folder descriptors open until renameat has returned; holding_folder hands out
  // only plain numbers.
  UniqueFd source_opened, target_opened;
  auto source_folder = holding_folder(root_fd, source.folder, source_opened);
  if (!source_folder) return fail(std::move(source_folder).error());
  auto target_folder = holding_folder(root_fd, target.folder, target_opened);
  if (!target_folder) return fail(std::move(target_folder).error());
  // Each name is passed alone with its folder's descriptor, so the kernel walks no path here:
  // "notes/a.md" becomes "a.md" in the opened "notes".
  if (::renameat(source_folder.value(), std::string(source.name).c_str(), target_folder.value(),
                 std::string(target.name).c_str()) != 0) {
    const int error = errno;
    return fail("Unable to rename " + quoted_path(from) + " to " + quoted_path(to) + ": " + os_error_text(error));
  }
  return ok_unit();
}

void set_beneath_hook_for_testing(std::function<void(std::string_view relative)> new_hook) {
  std::lock_guard<std::mutex> lock(hook_mutex);
  // An empty function is stored as null, which also clears the flag below. The flag is set last,
  // so a reader that sees it finds the hook in place.
  hook = new_hook ? std::make_shared<const std::function<void(std::string_view)>>(std::move(new_hook)) : nullptr;
  hook_set.store(hook != nullptr, std::memory_order_release);
}

void set_component_resolution_for_testing(bool component_resolution) { by_component.store(component_resolution); }

}  // namespace tessaron
