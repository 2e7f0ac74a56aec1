#include "process/single_instance.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <latch>
#include <memory>
#include <thread>

#include "support/temp_folder.h"

namespace tessaron {
namespace {

using testing_support::TempFolder;
using Strings = std::vector<std::string>;

const Strings kSchemes = {"ombra-workstation"};

// Runs the default main context, where the instance reads, until done() holds; a guard ends a loop
// that would otherwise wait for ever, and the test then fails on its expectation. A tick wakes the
// loop now and then, for conditions that other threads change.
bool run_until(const std::function<bool()>& done) {
  const guint tick = g_timeout_add(10, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool expired = false;
  const guint guard = g_timeout_add_seconds(
      30,
      +[](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(guard);
  g_source_remove(tick);
  return done();
}

int connect_to(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A later launch that sends its message one byte at a time, 50 ms apart, for up to a minute.
class SlowLaunch {
 public:
  explicit SlowLaunch(const std::string& socket_path) : fd_(connect_to(socket_path)) {
    thread_ = std::thread([this] {
      if (fd_ < 0) return;
      for (int i = 0; i < 1200; ++i) {
        const char byte = i == 0 ? '[' : ' ';
        if (::send(fd_, &byte, 1, MSG_NOSIGNAL) != 1) {
          dropped_ = true;  // the instance closed the connection
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      finished_ = true;
    });
  }
  ~SlowLaunch() {
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  bool dropped() const { return dropped_; }
  bool finished() const { return finished_; }

 private:
  int fd_;
  std::atomic<bool> dropped_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

mode_t mode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

TEST(DeepLink, ChecksTheSchemeAndEveryByteOfTheWholeText) {
  using std::string_literals::operator""s;
  const std::pair<std::string, bool> cases[] = {
      {"ombra-workstation://auth?code=1", true},
      {"ombra-workstation:x", true},
      {"ombra-workstation:", false},
      {"ombra-workstation", false},
      {"https://example.org", false},
      {"xombra-workstation://a", false},
      {"ombra-workstation://a\0https://evil.example"s, false},
      {"ombra-workstation://a\nb", false},
      {"ombra-workstation://a\x7f", false},
  };
  for (const auto& [link, accepted] : cases) EXPECT_EQ(is_deep_link(link, kSchemes), accepted) << link;
}

TEST(SingleInstance, ASlowLaunchNeitherHoldsUpTheMainLoopNorStaysConnected) {
  TempFolder temp;
  const std::string folder = temp / "data";
  Strings received;
  SingleInstance instance(folder, [&](Strings links) { received.insert(received.end(), links.begin(), links.end()); });
  ASSERT_EQ(instance.hand_over_or_listen({}), SingleInstance::Role::instance);

  SlowLaunch slow(folder + "/" + kInstanceSocketName);
  ASSERT_TRUE(slow.connected());
  std::atomic<int> second_role{-1};
  std::thread second([&] {
    SingleInstance launch(folder, [](Strings) {});
    second_role = static_cast<int>(launch.hand_over_or_listen({"ombra-workstation://second"}));
  });

  // The other launch's link arrives while the slow one is still sending.
  EXPECT_TRUE(run_until([&] { return !received.empty(); }));
  EXPECT_FALSE(slow.finished());
  EXPECT_EQ(received, Strings{"ombra-workstation://second"});
  second.join();
  EXPECT_EQ(second_role, static_cast<int>(SingleInstance::Role::handed_over));

  // The slow launch is dropped by the instance, long before it would have finished on its own.
  EXPECT_TRUE(run_until([&] { return slow.dropped() || slow.finished(); }));
  EXPECT_TRUE(slow.dropped());
  EXPECT_EQ(received, Strings{"ombra-workstation://second"});
}

TEST(SingleInstance, LaunchesAtTheSameMomentMakeExactlyOneInstance) {
  TempFolder temp;
  const std::string folder = temp / "data";
  constexpr int kLaunches = 6;
  Strings received;
  std::vector<std::unique_ptr<SingleInstance>> launches;
  for (int i = 0; i < kLaunches; ++i) {
    launches.push_back(std::make_unique<SingleInstance>(
        folder, [&](Strings links) { received.insert(received.end(), links.begin(), links.end()); }));
  }
  std::vector<SingleInstance::Role> roles(kLaunches);
  std::latch start(kLaunches);
  std::vector<std::thread> threads;
  for (int i = 0; i < kLaunches; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      roles[i] = launches[i]->hand_over_or_listen({"ombra-workstation://launch-" + std::to_string(i)});
    });
  }
  for (std::thread& t : threads) t.join();
  int instances = 0;
  int handed_over = 0;
  for (SingleInstance::Role role : roles) {
    instances += role == SingleInstance::Role::instance;
    handed_over += role == SingleInstance::Role::handed_over;
  }
  EXPECT_EQ(instances, 1);
  EXPECT_EQ(handed_over, kLaunches - 1);
  EXPECT_TRUE(run_until([&] { return received.size() == kLaunches - 1; }));
  EXPECT_EQ(received.size(), static_cast<std::size_t>(kLaunches - 1));
}

TEST(SingleInstance, TheLocksNewHolderReplacesALeftSocketAndKeepsItsFilesPrivate) {
  TempFolder temp;
  const std::string folder = temp.make_folder("data");
  ::chmod(folder.c_str(), 0755);
  const std::string socket_path = folder + "/" + kInstanceSocketName;
  {
    // A socket file of an ended instance: bound, never unlinked, nobody listening.
    const int left = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(left, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(left);
  }
  Strings received;
  auto first = std::make_unique<SingleInstance>(folder, [&](Strings links) { received = std::move(links); });
  ASSERT_EQ(first->hand_over_or_listen({}), SingleInstance::Role::instance);
  EXPECT_EQ(mode_of(folder) & 07777, 0700u);
  EXPECT_EQ(mode_of(folder + "/" + kInstanceLockName) & 07777, 0600u);
  EXPECT_TRUE(S_ISSOCK(mode_of(socket_path)));
  EXPECT_EQ(mode_of(socket_path) & 0077, 0u);

  // A message that is not a list of links is dropped; the instance goes on listening.
  const int junk = connect_to(socket_path);
  ASSERT_GE(junk, 0);
  ASSERT_EQ(::send(junk, "{}", 2, MSG_NOSIGNAL), 2);
  ::close(junk);
  SingleInstance second(folder, [](Strings) {});
  EXPECT_EQ(second.hand_over_or_listen({"ombra-workstation://after"}), SingleInstance::Role::handed_over);
  EXPECT_TRUE(run_until([&] { return !received.empty(); }));
  EXPECT_EQ(received, Strings{"ombra-workstation://after"});

  // Once the instance ends, the next launch becomes it.
  first.reset();
  SingleInstance next(folder, [](Strings) {});
  EXPECT_EQ(next.hand_over_or_listen({}), SingleInstance::Role::instance);
}

}  // namespace
}  // namespace tessaron
