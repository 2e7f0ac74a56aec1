// A Secret Service that never answers must not hang the host: the call gives up after its time-out.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "secure_storage/secret_service_store.h"
#include "support/temp_folder.h"

namespace tessaron {
namespace {

using testing_support::TempFolder;

// A session bus address whose socket takes connections and never says a word.
class SilentBus {
 public:
  explicit SilentBus(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 8) == 0;
  }
  ~SilentBus() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return ok_; }

 private:
  int fd_;
  bool ok_ = false;
};

void call_silent_bus_and_report(const std::string& address) {
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  SecretServiceStore store(std::chrono::milliseconds(500));
  auto read = store.read("workspace-db-timeout");
  auto written = store.write("workspace-db-timeout", std::string(64, 'a'));
  std::fprintf(stderr, "read: %s\nwrite: %s\n", read ? "answered" : read.error().c_str(),
               written ? "answered" : written.error().c_str());
  std::exit(0);
}

TEST(SecretServiceStoreTimeout, AServiceThatNeverAnswersFailsAsUnreachable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: libsecret keeps its bus per process
  TempFolder folder;
  const std::string socket_path = folder / "bus";
  SilentBus bus(socket_path);
  ASSERT_TRUE(bus.ok());
  const std::string unreachable =
      "Couldn't access platform secure storage: the Secret Service did not answer within 500 ms";
  EXPECT_EXIT(call_silent_bus_and_report("unix:path=" + socket_path), ::testing::ExitedWithCode(0),
              "read: " + unreachable + "\nwrite: " + unreachable);
}

}  // namespace
}  // namespace tessaron
