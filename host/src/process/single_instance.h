// One instance per user. The first launch takes a lock file in the application's data folder and
// listens on a socket beside it; a later launch finds the lock taken and hands its links over the socket.
// The lock, not the socket, decides which launch is the instance: two launches at the same moment never
// both become it, and a socket file left by an ended process is replaced only by the lock's new holder.
//
// The instance reads each later launch on the default GLib main context without ever blocking it: the
// peer's bytes are taken as they arrive, and a peer that has not sent its whole message within
// kInstanceReadDeadlineMs, or sends more than kInstanceMessageLimit bytes, is dropped.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessaron {

inline constexpr unsigned kInstanceReadDeadlineMs = 1000;
inline constexpr std::size_t kInstanceMessageLimit = 65536;
inline constexpr const char* kInstanceSocketName = "instance.sock";
inline constexpr const char* kInstanceLockName = "instance.lock";

// A link whose whole text starts with "<scheme>:" for one of the schemes, has more after it and holds
// no control character (a NUL included) anywhere.
bool is_deep_link(std::string_view link, const std::vector<std::string>& schemes);

class SingleInstance {
 public:
  enum class Role {
    handed_over,  // the running instance took the links: this launch ends
    instance,     // this launch is the instance and listens
    alone,        // no lock or socket could be set up (the cause is logged): this launch runs on its own
    unanswered,   // another launch holds the lock but did not take the links: this launch ends
  };

  // folder: where the lock and the socket live (made private when missing). on_links runs on the
  // default main context with the text links of each later launch.
  SingleInstance(std::string folder, std::function<void(std::vector<std::string>)> on_links);
  // Stops listening and releases the lock.
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Role hand_over_or_listen(const std::vector<std::string>& links);

  struct Listener;

 private:
  std::string folder_;
  std::function<void(std::vector<std::string>)> on_links_;
  int lock_fd_ = -1;
  std::unique_ptr<Listener> listener_;
};

}  // namespace tessaron
