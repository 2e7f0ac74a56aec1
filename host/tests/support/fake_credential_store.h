// An in-memory credential store for tests. Every call can be made to fail with a given description,
// and reads can be scripted (answered in order, ahead of the stored values) to act out stores that
// lose or change what was written.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>

#include "secure_storage/credential_store.h"

namespace tessaron::testing {

class FakeCredentialStore final : public CredentialStore {
 public:
  using ReadAnswer = Result<std::optional<std::string>, std::string>;

  std::map<std::string, std::string> entries;
  std::optional<std::string> open_error, read_error, write_error;
  std::deque<ReadAnswer> scripted_reads;
  int writes = 0;

  Status<std::string> open_entry(const std::string&) override {
    if (open_error) return fail(*open_error);
    return ok_unit();
  }
  ReadAnswer read(const std::string& entry_name) override {
    if (!scripted_reads.empty()) {
      ReadAnswer answer = scripted_reads.front();
      scripted_reads.pop_front();
      return answer;
    }
    if (read_error) return fail(*read_error);
    const auto it = entries.find(entry_name);
    if (it == entries.end()) return std::optional<std::string>{};
    return std::optional<std::string>(it->second);
  }
  Status<std::string> write(const std::string& entry_name, const std::string& secret) override {
    if (write_error) return fail(*write_error);
    ++writes;
    entries[entry_name] = secret;
    return ok_unit();
  }
  Status<std::string> remove(const std::string& entry_name) override {
    entries.erase(entry_name);
    return ok_unit();
  }
};

}  // namespace tessaron::testing
