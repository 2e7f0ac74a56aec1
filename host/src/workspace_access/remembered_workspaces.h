// The workspace folders that the host itself approved for a window before, kept in a small file in the
// application data folder so that the web user interface can approve its stored folder again after a
// restart. The page can neither read nor write this list; only approvals the host granted enter it.
#pragma once

#include <string>

#include "common/result.h"

namespace tessaron {

inline constexpr std::size_t kRememberedWorkspaceLimit = 32;

class RememberedWorkspaces {
 public:
  explicit RememberedWorkspaces(std::string file) : file_(std::move(file)) {}

  // The list in the application data folder.
  static Result<RememberedWorkspaces, std::string> in_application_data();

  // Whether the canonical folder was approved before. A missing or unreadable list holds nothing.
  bool contains(const std::string& canonical_folder) const;

  // Adds the folder as the most recent entry, keeping the newest kRememberedWorkspaceLimit.
  Status<std::string> remember(const std::string& canonical_folder) const;

  const std::string& file() const { return file_; }

 private:
  std::string file_;
};

}  // namespace tessaron
