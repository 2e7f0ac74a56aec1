// The credential store on Linux: the desktop's Secret Service (gnome-keyring, KeePassXC, ...) through
// libsecret. Items carry the attributes service = "Tessaron Workstation" and account = the entry name,
// and the label "<entry name>.Tessaron Workstation". There is no clear-text fallback: without a
// Secret Service every call fails with the store's description.
//
// A Secret Service that does not answer (a stuck daemon, an unlock prompt nobody sees) would block
// every command that needs a key, so each call is cancelled after a time-out and reported as a store
// that cannot be reached.
#pragma once

#include <chrono>

#include "secure_storage/credential_store.h"

namespace tessaron {

class SecretServiceStore final : public CredentialStore {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{30000};

  explicit SecretServiceStore(std::chrono::milliseconds timeout = kDefaultTimeout) : timeout_(timeout) {}

  Status<std::string> open_entry(const std::string& entry_name) override;
  Result<std::optional<std::string>, std::string> read(const std::string& entry_name) override;
  Status<std::string> write(const std::string& entry_name, const std::string& secret) override;
  Status<std::string> remove(const std::string& entry_name) override;

 private:
  std::chrono::milliseconds timeout_;
};

// The store that the host's commands use.
CredentialStore& system_credential_store();

}  // namespace tessaron
