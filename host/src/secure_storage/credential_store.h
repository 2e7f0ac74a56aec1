// The operating system's credential store as the key vault sees it: entries of one service, named by an
// entry name, each holding one secret text. A missing entry is a normal answer, not a failure.
//
// A failure carries the store's one-line description, one of:
//   "No matching entry found in secure storage"
//   "Couldn't access platform secure storage: " + detail   (the store cannot be reached)
//   "Platform secure storage failure: " + detail            (any other failure)
//   "Data is not UTF-8 encoded"                             (the stored secret is not text)
#pragma once

#include <optional>
#include <string>

#include "common/result.h"

namespace tessaron {

inline constexpr const char* kCredentialService = "Tessaron Workstation";

namespace store_description {
inline constexpr const char* kNoEntry = "No matching entry found in secure storage";
inline constexpr const char* kNotText = "Data is not UTF-8 encoded";
std::string unreachable(const std::string& detail);
std::string failure(const std::string& detail);
}  // namespace store_description

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // Names an entry of the service; touches nothing in the store yet.
  virtual Status<std::string> open_entry(const std::string& entry_name) = 0;
  // The entry's secret, or nothing when there is no such entry.
  virtual Result<std::optional<std::string>, std::string> read(const std::string& entry_name) = 0;
  // Creates the entry or replaces its earlier secret.
  virtual Status<std::string> write(const std::string& entry_name, const std::string& secret) = 0;
  // Removes the entry; no such entry is not a failure. The host removes only the user's provider keys
  // (provider_keys.h); tests clean up with it.
  virtual Status<std::string> remove(const std::string& entry_name) = 0;
};

}  // namespace tessaron
