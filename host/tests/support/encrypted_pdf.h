// PDFs encrypted at test time by qpdf (installed by scripts/install-deps.sh), as a sender protects a file:
// with a password to open it, or with an owner password alone, which restricts what a reader may do but
// lets anyone open and read it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tessaron::testing_support {

// `plain` encrypted into `encrypted` with AES-256; an empty user password opens without one.
inline void encrypt_pdf(const std::string& plain, const std::string& encrypted, const std::string& user_password,
                        const std::string& owner_password) {
  std::vector<std::string> args = {"qpdf", "--encrypt", user_password, owner_password, "256", "--",
                                   plain,  encrypted};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    execvp("qpdf", argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("qpdf could not encrypt " + plain + " (is qpdf installed? scripts/install-deps.sh)");
  }
}

}  // namespace tessaron::testing_support
