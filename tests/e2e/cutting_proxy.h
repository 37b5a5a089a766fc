#pragma once

// A loopback relay in front of a test server that loses one answer: the
// request is carried out, but the connection drops while its answer arrives.
// Header-only so that the end-to-end binary needs no extra sources.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace bv::test {

// Passes bytes both ways unchanged, except that the first request whose
// request line contains `marker` gets only the first line of its answer
// before both connections are closed: the server did the work, the client
// sees a connection cut mid-answer (so it cannot simply resend).
class CuttingProxy {
 public:
  CuttingProxy(int serverPort, std::string marker) : serverPort_(serverPort), marker_(std::move(marker)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("the cutting proxy cannot listen");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::jthread([this](std::stop_token stop) { acceptLoop(stop); });
  }

  ~CuttingProxy() {
    acceptor_.request_stop();
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (std::jthread& relay : relays_) relay.request_stop();
    relays_.clear();
    ::close(listener_);
  }

  CuttingProxy(const CuttingProxy&) = delete;
  CuttingProxy& operator=(const CuttingProxy&) = delete;

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int cuts() const { return cuts_.load(); }

 private:
  static bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  void acceptLoop(std::stop_token stop) {
    while (!stop.stop_requested()) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 20) <= 0) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::lock_guard lock(mutex_);
      relays_.emplace_back([this, client](std::stop_token relayStop) { relay(client, relayStop); });
    }
  }

  void relay(int client, std::stop_token stop) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(serverPort_));
    if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(client);
      if (server >= 0) ::close(server);
      return;
    }
    std::string requestText;  // what the client sent since the last answer began
    bool cutThisAnswer = false;
    char buffer[16384];
    while (!stop.stop_requested()) {
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(fds, 2, 20) <= 0) continue;
      if (fds[0].revents != 0) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0 || !writeAll(server, buffer, static_cast<std::size_t>(n))) break;
        requestText.append(buffer, static_cast<std::size_t>(n));
        if (!cutDone_.load() && requestText.find(marker_) != std::string::npos && !cutDone_.exchange(true)) {
          cutThisAnswer = true;
        }
      }
      if (fds[1].revents != 0) {
        const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        requestText.clear();
        std::string_view answer(buffer, static_cast<std::size_t>(n));
        if (cutThisAnswer) {
          const auto lineEnd = answer.find("\r\n");
          const std::string_view head = answer.substr(0, lineEnd == std::string_view::npos ? 1 : lineEnd + 2);
          writeAll(client, head.data(), head.size());
          ++cuts_;
          break;
        }
        if (!writeAll(client, answer.data(), answer.size())) break;
      }
    }
    ::close(client);
    ::close(server);
  }

  const int serverPort_;
  const std::string marker_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> cutDone_{false};
  std::atomic<int> cuts_{0};
  std::mutex mutex_;
  std::vector<std::jthread> relays_;
  std::jthread acceptor_;
};

}  // namespace bv::test
