// A small HTTP/1.1 server on 127.0.0.1 for tests: one thread, one connection at a time, answers chosen by
// the request path. Responses close the connection. The head of every request (request line and
// headers) is kept for the test to read.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessaron::testing {

class LoopbackHttpServer {
 public:
  // handler(path, client_fd) writes the whole answer to the socket.
  explicit LoopbackHttpServer(std::function<void(const std::string& path, int fd)> handler)
      : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    ::listen(fd_, 16);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackHttpServer() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> request_heads() const {
    std::lock_guard<std::mutex> guard(heads_lock_);
    return heads_;
  }

  static void write_all(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
      const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

 private:
  void serve() {
    while (!stopping_) {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard<std::mutex> guard(heads_lock_);
        heads_.push_back(request.substr(0, request.find("\r\n\r\n")));
      }
      const std::size_t start = request.find(' ') + 1;
      handler_(request.substr(start, request.find(' ', start) - start), client);
      ::close(client);
    }
  }

  std::function<void(const std::string&, int)> handler_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex heads_lock_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

}  // namespace tessaron::testing
