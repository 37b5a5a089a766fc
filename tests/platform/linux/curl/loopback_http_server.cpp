#include "loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <stdexcept>

namespace bv::test {

namespace {

// Lowercases ASCII letters only, which is enough to match header names without case; every other
// byte passes through unchanged.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A long long needs at most 20 characters with its sign, so 24 always fits and to_chars cannot
// fail here; the string ends at the pointer it returns.
std::string decimal(long long value) {
  char digits[24];
  return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// The zeroed address leaves port 0, so the kernel picks a free port. getsockname then writes the
// bound address, port included, back into the caller's address. On either failure the socket is
// closed before the throw.
int loopbackSocket(sockaddr_in& address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  return fd;
}

// Reads one request: head up to the blank line, then Content-Length bytes.
std::optional<ReceivedRequest> readRequest(int fd) {
  // Bytes read past the blank line stay in data and become the start of the body below.
  std::string data;
  std::size_t headEnd = std::string::npos;
  char buffer[16384];
  // If the peer closes or errors before the head is complete, the result is nullopt, and serve()
  // ends the connection on that.
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  ReceivedRequest request;
  std::string_view head(data.data(), headEnd);
  auto lineEnd = head.find("\r\n");
  const std::string_view requestLine = head.substr(0, lineEnd);
  const auto space = requestLine.find(' ');
  request.method = requestLine.substr(0, space);
  // For "GET /a HTTP/1.1" the first space is at 3 and the last at 6, so the method is "GET" and
  // the target is substr(4, 2), which is "/a".
  request.target = requestLine.substr(space + 1, requestLine.rfind(' ') - space - 1);
  // Skips the request line and its CRLF; a head holding only the request line leaves nothing to
  // parse.
  head.remove_prefix(lineEnd == std::string_view::npos ? head.size() : lineEnd + 2);
  while (!head.empty()) {
    lineEnd = head.find("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    const auto colon = line.find(':');
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    request.headers.emplace_back(line.substr(0, colon), value);
    head.remove_prefix(lineEnd == std::string_view::npos ? head.size() : lineEnd + 2);
  }
  std::size_t length = 0;
  // The body length comes only from Content-Length. If the header is absent or not a number,
  // length stays 0, and the body is whatever already arrived after the head.
  if (auto text = request.header("content-length")) std::from_chars(text->data(), text->data() + text->size(), length);
  // Plus 4 skips the "\r\n\r\n" found above.
  request.body = data.substr(headEnd + 4);
  while (request.body.size() < length) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    request.body.append(buffer, static_cast<std::size_t>(n));
  }
  return request;
}

}  // namespace

// Scans in the order sent and returns the first match, so a repeated header yields its first
// value.
std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (lower(key) == lower(name)) return value;
  }
  return std::nullopt;
}

// stopping_ is a reference to the server's flag, so a Connection must not outlive its server.
Connection::Connection(int fd, const std::atomic<bool>& stopping, ReceivedRequest request)
    : fd_(fd), stopping_(stopping), request_(std::move(request)) {}

// send may take only part of the bytes, so the loop sends the rest. MSG_NOSIGNAL makes a closed
// peer return an error instead of raising SIGPIPE, and zero or an error gives false.
bool Connection::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Polls in 10 ms steps, so a stop or hang-up is noticed within about that long. Only hang-up and
// error events end the wait, not data the peer sends.
bool Connection::pause(std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < until) {
    if (stopping_) return false;
    pollfd watch{fd_, POLLRDHUP, 0};
    if (::poll(&watch, 1, 10) > 0 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return false;
  }
  return true;
}

LoopbackHTTPServer::LoopbackHTTPServer(Handler handler) : handler_(std::move(handler)) {
  sockaddr_in address{};
  listener_ = loopbackSocket(address);
  // A backlog of 64 lets many test clients connect before the accept thread takes them.
  if (::listen(listener_, 64) != 0) {
    ::close(listener_);
    throw std::runtime_error("listen failed");
  }
  // The port from getsockname is in network byte order.
  port_ = ntohs(address.sin_port);
  // The accept thread starts last, once the listener and port are ready.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

// Setting stopping_ first lets every loop exit within one 10 ms poll. The acceptor is joined
// before connections_ is walked, so no thread is appended during that walk. The listener closes
// last.
LoopbackHTTPServer::~LoopbackHTTPServer() {
  stopping_ = true;
  acceptor_.join();
  for (std::thread& connection : connections_) connection.join();
  ::close(listener_);
}

std::string LoopbackHTTPServer::url(std::string_view target) const {
  return "http://127.0.0.1:" + decimal(port_) + std::string(target);
}

// Returns a copy under the lock, because connection threads may be appending at the same time.
std::vector<ReceivedRequest> LoopbackHTTPServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackHTTPServer::acceptLoop() {
  while (!stopping_) {
    pollfd watch{listener_, POLLIN, 0};
    // A timeout re-checks stopping_, so the loop never blocks in accept past a stop.
    if (::poll(&watch, 1, 10) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // connections() reads the vector from the test's thread, hence the lock.
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

std::size_t LoopbackHTTPServer::connections() const {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

void LoopbackHTTPServer::serve(int fd) {
  bool keepOpen = true;
  while (keepOpen && !stopping_) {
    // A kept connection is waited on the way pause() waits, so that the
    // server's end is not held up by a client that keeps it.
    pollfd watch{fd, POLLIN, 0};
    // A timeout re-checks stopping_. Readiness, a hang-up or a poll error falls through to
    // readRequest, which returns nullopt on a closed peer.
    if (::poll(&watch, 1, 10) == 0) continue;
    auto request = readRequest(fd);
    if (!request) break;
    {
      std::lock_guard lock(mutex_);
      // Recorded before the handler runs, so a test sees the request even while the handler is
      // still waiting.
      requests_.push_back(*request);
    }
    // A fresh Connection per request starts with keepOpen_ false, so the handler must call
    // keepOpen() again for each request it wants followed by another.
    Connection connection(fd, stopping_, std::move(*request));
    handler_(connection);
    keepOpen = connection.keptOpen();
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

// The reason phrase is always "X", and "Connection: close" is always appended after the caller's
// headers.
std::string answerHead(int status, const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string head = "HTTP/1.1 " + decimal(status) + " X\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  return head + "Connection: close\r\n\r\n";
}

std::string answer(int status, std::vector<std::pair<std::string, std::string>> headers, std::string_view body) {
  // The length is appended after the caller's headers; a body "hi" adds "Content-Length: 2".
  headers.emplace_back("Content-Length", decimal(static_cast<long long>(body.size())));
  return answerHead(status, headers) + std::string(body);
}

// No Connection header is sent, so an HTTP/1.1 client may reuse the connection; the handler must
// also call keepOpen().
std::string keptAliveAnswer(int status, std::string_view body) {
  return "HTTP/1.1 " + decimal(status) + " X\r\nContent-Length: " + decimal(static_cast<long long>(body.size())) +
         "\r\n\r\n" + std::string(body);
}

}  // namespace bv::test
