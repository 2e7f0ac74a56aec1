/*
 * Decides by a file lock whether this launch listens for links or passes its own to the launch
 * that does. The sending side writes one JSON array to the socket and closes it, and that close
 * marks the end of the message. The listening side runs from GLib callbacks: on_connection accepts
 * a peer, on_peer_readable gathers its bytes, and either that callback or the deadline drops it.
 * These callbacks share the Listener and its peer list without a lock, so they and the destructor
 * must not run at the same time.
 */
#include "process/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <optional>
#include <thread>

#include "common/json_reader.h"
#include "common/os_error.h"
#include "process/application_folders.h"
#include "process/logging.h"

namespace tessaron {

namespace {

constexpr const char* kLogTarget = "app_lib::desktop";
// How long a later launch keeps asking while the lock's holder is still starting to listen.
constexpr auto kHandOverPatience = std::chrono::seconds(5);
constexpr auto kHandOverRetry = std::chrono::milliseconds(50);
// Later launches read at the same time; more are turned away until one is done.
constexpr std::size_t kPeersAtOnce = 16;

bool make_address(const std::string& path, sockaddr_un& address) {
  // The path needs room for its terminating NUL: with a 108-byte sun_path, 107 characters fit and
  // 108 are refused. The NUL itself comes from the memset, as the memcpy copies only the
  // characters.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  return true;
}

// Connects to the instance and writes the whole message; false when nobody listens or takes it.
bool send_links(const sockaddr_un& address, const std::string& message) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Bounds each blocking send to one second, so an instance that has stopped reading cannot hang
  // this launch.
  timeval timeout{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  for (std::size_t at = 0; sent && at < message.size();) {
    // A send may take only part of the message, so `at` moves on by what was taken. MSG_NOSIGNAL
    // turns a closed peer into an error return; otherwise SIGPIPE would end the process.
    const ssize_t n = ::send(fd, message.data() + at, message.size() - at, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) sent = false;
    else at += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return sent;
}

// The text members of the JSON array that a later launch sent; nothing for any other message.
std::optional<std::vector<std::string>> links_in_message(const std::string& message) {
  Result<Json, std::string> parsed = read_json(message);
  if (!parsed || !parsed.value().is_array()) return std::nullopt;
  std::vector<std::string> links;
  for (const Json& link : parsed.value()) {
    if (link.is_string()) links.push_back(link.get<std::string>());
  }
  return links;
}

}  // namespace

bool is_deep_link(std::string_view link, const std::vector<std::string>& schemes) {
  const bool has_control = std::any_of(link.begin(), link.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the `< 0x20` test, so
    // UTF-8 text would count as control characters without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
  if (has_control) return false;
  for (const std::string& scheme : schemes) {
    // For the scheme "app", "app:" has 4 characters and fails 4 > 4, while "app:x" passes with 5.
    // The size test also keeps the index of the colon in range. The comparison is case-sensitive.
    if (!scheme.empty() && link.size() > scheme.size() + 1 && link.starts_with(scheme) && link[scheme.size()] == ':') {
      return true;
    }
  }
  return false;
}

// One accepted connection, with the bytes received so far and the ids of its two GLib sources.
// Both sources hold a raw pointer to it, so it must not move or be destroyed while either can
// still fire.
struct Peer {
  SingleInstance::Listener* listener = nullptr;
  int fd = -1;
  std::string message;
  guint watch = 0;
  guint deadline = 0;
};

struct SingleInstance::Listener {
  int fd = -1;
  guint watch = 0;
  std::string socket_path;
  std::function<void(std::vector<std::string>)>* on_links = nullptr;
  // A list, because adding or removing one peer leaves the addresses of the others valid for their
  // sources.
  std::list<Peer> peers;

  // Closes the peer and forgets it; `keep` is the source that is dispatching and ends by returning.
  void drop(Peer& peer, guint keep) {
    if (peer.watch != 0 && peer.watch != keep) g_source_remove(peer.watch);
    if (peer.deadline != 0 && peer.deadline != keep) g_source_remove(peer.deadline);
    ::close(peer.fd);
    // Matches by address and destroys the peer, so callers must not touch their reference after
    // drop returns.
    peers.remove_if([&](const Peer& p) { return &p == &peer; });
  }
};

namespace {

using Listener = SingleInstance::Listener;

// The timer starts at accept and is not restarted by arriving bytes, so a peer that trickles data
// is dropped as well.
gboolean on_peer_deadline(gpointer raw) {
  auto& peer = *static_cast<Peer*>(raw);
  log_warn(kLogTarget, "A later launch did not hand over its links in time; it was dropped");
  peer.listener->drop(peer, peer.deadline);
  return G_SOURCE_REMOVE;
}

gboolean on_peer_readable(gint, GIOCondition, gpointer raw) {
  auto& peer = *static_cast<Peer*>(raw);
  Listener& listener = *peer.listener;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(peer.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      peer.message.append(buffer, static_cast<std::size_t>(n));
      // Checked after the append: a message of exactly 65536 bytes is still read on, and one more
      // byte leaves the loop and drops the peer without parsing.
      if (peer.message.size() > kInstanceMessageLimit) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Everything available has been read. The partial message stays in the peer and the watch
    // stays installed for the next bytes.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
    if (n == 0) {
      // The whole message is in.
      std::optional<std::vector<std::string>> links = links_in_message(peer.message);
      // The links are parsed before this line because drop destroys the message. Dropping first
      // also means the callback runs with the peer's slot and sources already released.
      listener.drop(peer, peer.watch);
      if (links) (*listener.on_links)(std::move(*links));
      return G_SOURCE_REMOVE;
    }
    break;
  }
  // Reached on a receive error or an oversized message; no links are delivered.
  listener.drop(peer, peer.watch);
  return G_SOURCE_REMOVE;
}

gboolean on_connection(gint fd, GIOCondition, gpointer raw) {
  auto& listener = *static_cast<Listener*>(raw);
  for (;;) {
    const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) return G_SOURCE_CONTINUE;  // nothing more waiting (or a peer that left at once)
    // Only the same user may hand over links, and only a few at a time.
    ucred peer_credentials{};
    socklen_t length = sizeof peer_credentials;
    // The kernel supplies these credentials, so the user id does not depend on anything the peer
    // sends. With 16 peers being read, the seventeenth is closed at once.
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer_credentials, &length) != 0 ||
        peer_credentials.uid != ::getuid() || listener.peers.size() >= kPeersAtOnce) {
      ::close(client);
      continue;
    }
    // The entry goes into the list before the sources are created, since both are given its final
    // address.
    Peer& peer = listener.peers.emplace_back();
    peer.listener = &listener;
    peer.fd = client;
    peer.watch = g_unix_fd_add(client, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_peer_readable, &peer);
    peer.deadline = g_timeout_add(kInstanceReadDeadlineMs, on_peer_deadline, &peer);
  }
}

}  // namespace

SingleInstance::SingleInstance(std::string folder, std::function<void(std::vector<std::string>)> on_links)
    : folder_(std::move(folder)), on_links_(std::move(on_links)) {}

SingleInstance::~SingleInstance() {
  // Set only when this launch became the instance. Passing 0 as `keep` removes both sources of
  // each peer, as no callback is dispatching here and GLib source ids are nonzero.
  if (listener_) {
    while (!listener_->peers.empty()) listener_->drop(listener_->peers.front(), 0);
    g_source_remove(listener_->watch);
    ::close(listener_->fd);
    ::unlink(listener_->socket_path.c_str());  // before the lock goes, so a new holder keeps its socket
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

SingleInstance::Role SingleInstance::hand_over_or_listen(const std::vector<std::string>& links) {
  const std::string socket_path = folder_ + "/" + kInstanceSocketName;
  sockaddr_un address{};
  if (!make_address(socket_path, address)) {
    log_warn(kLogTarget, "The instance socket's path is too long; this launch runs on its own");
    return Role::alone;
  }
  if (Status<std::string> made = make_private_folder(folder_); !made) {
    log_warn(kLogTarget, made.error() + "; this launch runs on its own");
    return Role::alone;
  }
  const std::string lock_path = folder_ + "/" + kInstanceLockName;
  // O_CLOEXEC matters for the lock itself: flock belongs to the open file description, so a child
  // program that inherited the descriptor could keep the lock held after this process ends.
  // O_NOFOLLOW refuses a symbolic link in place of the file.
  const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) {
    log_warn(kLogTarget, "Unable to open " + lock_path + ": " + os_error_text(errno) + "; this launch runs on its own");
    return Role::alone;
  }

  Json message = Json::array();
  for (const std::string& link : links) message.push_back(link);
  // Links may hold bytes that are not valid UTF-8, on which a strict dump would throw; the replace
  // handler substitutes them instead.
  const std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);

  const auto give_up = std::chrono::steady_clock::now() + kHandOverPatience;
  for (;;) {
    // The lock is tried again in each round, so if the holder exits while this launch is waiting,
    // this launch can take its place.
    if (::flock(lock, LOCK_EX | LOCK_NB) == 0) break;  // no instance holds it: this launch becomes one
    if (errno != EWOULDBLOCK && errno != EINTR) {
      log_warn(kLogTarget, "Unable to lock " + lock_path + ": " + os_error_text(errno) + "; this launch runs on its own");
      ::close(lock);
      return Role::alone;
    }
    if (send_links(address, text)) {
      ::close(lock);
      return Role::handed_over;
    }
    // Tested after an attempt, so at least one hand-over is tried. With pauses of 50 ms in 5 s,
    // there are about 100 attempts at most.
    if (std::chrono::steady_clock::now() >= give_up) {
      log_error(kLogTarget, "Another instance holds " + lock_path + " but does not take links; this launch ends");
      ::close(lock);
      return Role::unanswered;
    }
    std::this_thread::sleep_for(kHandOverRetry);
  }

  // The lock is ours, so any socket file here was left by an ended instance.
  ::unlink(socket_path.c_str());
  // Non-blocking, so that the accept loop in on_connection ends when no connection is waiting
  // instead of stalling the main context.
  const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(server, 8) != 0) {
    log_warn(kLogTarget, "Unable to listen on " + socket_path + ": " + os_error_text(errno) +
                             "; this launch runs on its own");
    if (server >= 0) ::close(server);
    ::close(lock);
    return Role::alone;
  }
  ::chmod(socket_path.c_str(), 0600);
  // From here the object owns the descriptor, and the lock lasts until the destructor closes it.
  // The earlier exits close it themselves.
  lock_fd_ = lock;
  listener_ = std::make_unique<Listener>();
  listener_->fd = server;
  listener_->socket_path = socket_path;
  // Points into this object, which can be neither copied nor moved, so the address holds as long
  // as the listener does.
  listener_->on_links = &on_links_;
  listener_->watch = g_unix_fd_add(server, G_IO_IN, on_connection, listener_.get());
  return Role::instance;
}

}  // namespace tessaron
