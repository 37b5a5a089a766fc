#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace bv::test {

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent
  std::string body;

  // The value of the first header with this name, compared without case.
  std::optional<std::string> header(std::string_view name) const;
};

// One accepted connection, as the test's handler answers it.
class Connection {
 public:
  Connection(int fd, const std::atomic<bool>& stopping, ReceivedRequest request);
  const ReceivedRequest& request() const { return request_; }
  // False once the peer is gone.
  bool write(std::string_view bytes);
  // Waits, but no longer than until the peer hangs up or the server stops.
  // False when cut short.
  bool pause(std::chrono::milliseconds duration);
  // The connection waits for another request once the handler returns (an
  // answer without "Connection: close", see keptAliveAnswer).
  void keepOpen() { keepOpen_ = true; }
  bool keptOpen() const { return keepOpen_; }

 private:
  int fd_;
  const std::atomic<bool>& stopping_;
  ReceivedRequest request_;
  bool keepOpen_ = false;
};

using Handler = std::function<void(Connection&)>;

// An HTTP/1.1 server on 127.0.0.1 for transport tests: each connection gets
// its own thread, one request is read (Content-Length bodies only), the
// handler writes whatever answer it likes, and the connection is closed
// unless the handler keeps it open for the next request.
class LoopbackHTTPServer {
 public:
  explicit LoopbackHTTPServer(Handler handler);
  ~LoopbackHTTPServer();
  LoopbackHTTPServer(const LoopbackHTTPServer&) = delete;
  LoopbackHTTPServer& operator=(const LoopbackHTTPServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(std::string_view target) const;
  std::vector<ReceivedRequest> requests() const;
  // Connections accepted so far.
  std::size_t connections() const;

 private:
  void acceptLoop();
  void serve(int fd);

  Handler handler_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

// "HTTP/1.1 <status> X" with the headers, "Connection: close" and a blank line.
std::string answerHead(int status, const std::vector<std::pair<std::string, std::string>>& headers);

// A whole answer with a Content-Length.
std::string answer(int status, std::vector<std::pair<std::string, std::string>> headers, std::string_view body);

// A whole answer with a Content-Length that leaves the connection open.
std::string keptAliveAnswer(int status, std::string_view body);

}  // namespace bv::test
