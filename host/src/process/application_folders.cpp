/*
 * Works out the user's folders from the environment and makes the private ones on disk.
 * home_folder and application_data_folder only build path text and touch no folder. The two
 * private functions pass their path through make_private_folder before returning it, except for
 * the temporary fallback, which mkdtemp makes.
 */
#include "process/application_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "common/os_error.h"

namespace tessaron {

Result<std::string, std::string> home_folder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return fail(std::string("Could not determine user home directory"));
  return std::string(home);
}

Result<std::string, std::string> application_data_folder() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && data_home[0] == '/') return std::string(data_home) + "/" + kApplicationIdentifier;
  auto home = home_folder();
  if (!home) return home;
  return home.value() + "/.local/share/" + kApplicationIdentifier;
}

Status<std::string> make_private_folder(const std::string& path) {
  if (path.empty()) return fail(std::string("Unable to create the folder: the path is empty"));
  // Top down, so that every folder this call makes is born 0700.
  std::filesystem::path partial;
  for (const std::filesystem::path& part : std::filesystem::path(path)) {
    partial /= part;
    // Skips the root and the empty last part that a trailing slash gives: "/a/b/" is walked as
    // "/", "a", "b", "".
    if (part == "/" || part.empty()) continue;
    // EEXIST is let through for a plain file as well; when that is the last part, the S_ISDIR
    // check below refuses it.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return fail("Unable to create " + partial.string() + ": " + os_error_text(errno));
    }
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail("Unable to create " + path + ": " + os_error_text(errno));
  if (!S_ISDIR(info.st_mode)) return fail("Unable to create " + path + ": " + os_error_text(ENOTDIR));
  // The mask takes in the set-id and sticky bits, so 01700 is reset as well as 0755; a folder
  // already at 0700 needs no chmod.
  if ((info.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0) {
    return fail("Unable to make " + path + " private: " + os_error_text(errno));
  }
  return ok_unit();
}

Result<std::string, std::string> private_application_data_folder() {
  Result<std::string, std::string> folder = application_data_folder();
  if (!folder) return folder;
  if (Status<std::string> made = make_private_folder(folder.value()); !made) return fail(made.error());
  return folder;
}

Result<std::string, std::string> private_run_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    const std::string folder = std::string(runtime) + "/" + kApplicationIdentifier;
    if (Status<std::string> made = make_private_folder(folder); !made) return fail(made.error());
    return folder;
  }
  std::error_code error;
  std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) temporary = "/tmp";
  std::string pattern = (temporary / "tessaron-XXXXXX").string();
  // mkdtemp replaces the six X's in pattern itself and makes the folder 0700, so pattern is the
  // finished path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return fail("Unable to create a folder in " + temporary.string() + ": " + os_error_text(errno));
  }
  return pattern;
}

}  // namespace tessaron
