#include "desktop/deep_links.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "process/application_folders.h"
#include "common/json_reader.h"

namespace tessaron::desktop {

namespace {

constexpr std::size_t kMessageLimit = 65536;

// Desktop entry Exec quoting: double quotes, with ", `, $ and \ escaped.
std::string exec_quoted(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool has_scheme(const std::string& link, const std::vector<std::string>& schemes) {
  for (const std::string& scheme : schemes) {
    if (link.size() > scheme.size() + 1 && link.compare(0, scheme.size() + 1, scheme + ":") == 0) return true;
  }
  return false;
}

bool make_address(const std::string& path, sockaddr_un& address) {
  if (path.size() >= sizeof address.sun_path) return false;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  return true;
}

struct Listener {
  int fd;
  std::function<void(std::vector<std::string>)> on_links;
};

gboolean on_connection(gint fd, GIOCondition, gpointer raw) {
  auto* listener = static_cast<Listener*>(raw);
  const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return G_SOURCE_CONTINUE;
  // Only the same user may hand over links.
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) {
    ::close(client);
    return G_SOURCE_CONTINUE;
  }
  timeval timeout{1, 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string message;
  char buffer[4096];
  while (message.size() <= kMessageLimit) {
    const ssize_t n = ::read(client, buffer, sizeof buffer);
    if (n <= 0) break;
    message.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(client);
  if (message.size() > kMessageLimit) return G_SOURCE_CONTINUE;
  Result<Json, std::string> parsed = read_json(message);
  if (!parsed || !parsed.value().is_array()) return G_SOURCE_CONTINUE;
  std::vector<std::string> links;
  for (const Json& link : parsed.value()) {
    if (link.is_string()) links.push_back(link.get<std::string>());
  }
  listener->on_links(std::move(links));
  return G_SOURCE_CONTINUE;
}

}  // namespace

Status<std::string> register_url_schemes(const std::vector<std::string>& schemes, const std::string& executable) {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  Result<std::string, std::string> home = home_folder();
  std::filesystem::path applications;
  if (data_home != nullptr && data_home[0] == '/') {
    applications = std::filesystem::path(data_home) / "applications";
  } else if (home) {
    applications = std::filesystem::path(home.value()) / ".local" / "share" / "applications";
  } else {
    return fail(home.error());
  }
  const std::string entry_name = std::string(kApplicationIdentifier) + ".desktop";
  std::string mime_types;
  for (const std::string& scheme : schemes) mime_types += "x-scheme-handler/" + scheme + ";";
  const std::string entry = "[Desktop Entry]\nType=Application\nName=Tessaron\nExec=" + exec_quoted(executable) +
                            " %u\nMimeType=" + mime_types + "\nNoDisplay=true\nTerminal=false\n";
  std::error_code error;
  std::filesystem::create_directories(applications, error);
  if (error) return fail("Unable to create " + applications.string() + ": " + error.message());
  const std::filesystem::path target = applications / entry_name;
  const std::filesystem::path temporary = applications / (entry_name + ".tmp");
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << entry;
    file.flush();
    if (!file) return fail("Unable to write " + temporary.string());
  }
  std::filesystem::rename(temporary, target, error);
  if (error) return fail("Unable to write " + target.string() + ": " + error.message());

  for (const std::string& scheme : schemes) {
    const std::string mime = "x-scheme-handler/" + scheme;
    gchar* argv[] = {const_cast<gchar*>("xdg-mime"), const_cast<gchar*>("default"), const_cast<gchar*>(entry_name.c_str()),
                     const_cast<gchar*>(mime.c_str()), nullptr};
    gint status = 0;
    GError* spawn_error = nullptr;
    if (!g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status,
                      &spawn_error)) {
      std::string message = spawn_error ? spawn_error->message : "xdg-mime could not be started";
      if (spawn_error) g_error_free(spawn_error);
      return fail("Unable to register " + scheme + ": " + message);
    }
    if (!g_spawn_check_wait_status(status, nullptr)) return fail("Unable to register " + scheme + ": xdg-mime failed");
  }
  return ok_unit();
}

std::vector<std::string> links_in_arguments(int argc, char** argv, const std::vector<std::string>& schemes) {
  std::vector<std::string> links;
  for (int i = 1; i < argc; ++i) {
    if (has_scheme(argv[i], schemes)) links.emplace_back(argv[i]);
  }
  return links;
}

bool SingleInstance::hand_over_or_listen(const std::string& socket_path, const std::vector<std::string>& links,
                                         std::function<void(std::vector<std::string>)> on_links) {
  sockaddr_un address{};
  if (!make_address(socket_path, address)) return false;

  const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (client >= 0 && ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    Json message = Json::array();
    for (const std::string& link : links) message.push_back(link);
    const std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    const bool sent = ::write(client, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(client);
    if (sent) return true;
  } else if (client >= 0) {
    ::close(client);
  }

  // No instance answers: this one becomes it. A socket file left by an ended process is replaced.
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(socket_path).parent_path(), ignored);
  ::unlink(socket_path.c_str());
  const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (server < 0) return false;
  const mode_t previous = ::umask(077);
  const bool bound = ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::umask(previous);
  if (!bound || ::listen(server, 8) != 0) {
    ::close(server);
    return false;
  }
  g_unix_fd_add(server, G_IO_IN, on_connection, new Listener{server, std::move(on_links)});
  return false;
}

}  // namespace tessaron::desktop
