#include "e2e/chrome/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <stdexcept>
#include <string_view>

namespace bv::test {
namespace {

// 1 MiB; a request still incomplete past this is dropped.
constexpr std::size_t kMaxRequestBytes = 1 << 20;

std::string decimal(long value) {
  // 24 characters hold any long, sign included.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::string(digits, end);
}

std::string lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The Content-Length of a request head; 0 when absent or not a number.
std::size_t contentLength(std::string_view head) {
  // Starts after the request line, so only header lines are checked.
  std::size_t start = head.find("\r\n");
  while (start != std::string_view::npos && start + 2 < head.size()) {
    const std::size_t end = head.find("\r\n", start + 2);
    // On the last header line, end is npos and the length wraps around, so substr takes the rest
    // of the head.
    const std::string_view line = head.substr(start + 2, end - start - 2);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && lowercase(line.substr(0, colon)) == "content-length") {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      std::size_t length = 0;
      // A value that does not parse leaves length at 0; "Content-Length: 42" gives 42.
      std::from_chars(value.data(), value.data() + value.size(), length);
      return length;
    }
    start = end;
  }
  return 0;
}

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a closed peer an error result rather than SIGPIPE.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

const char* reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    // Every status other than 200 and 404 gets this phrase.
    default: return "Service Unavailable";
  }
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
  // SOCK_CLOEXEC keeps the listener out of programs started later by exec.
  listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener_) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back into address.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_.get(), 16) != 0 ||
      ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on the loopback address");
  }
  port_ = ntohs(address.sin_port);
  // Started last, once port_ and the listener are ready.
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock that acceptLoop takes after each accept, so the loop returns instead of
    // treating the shutdown error as a failure.
    stopping_ = true;
  }
  // Wakes the blocked accept.
  ::shutdown(listener_.get(), SHUT_RDWR);
  acceptThread_.join();
  // Joined only after the accept thread, when connections_ can no longer grow.
  for (std::thread& connection : connections_) connection.join();
}

std::string LoopbackHttpServer::origin() const { return "http://127.0.0.1:" + decimal(port_); }

void LoopbackHttpServer::acceptLoop() {
  for (;;) {
    UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    // errno is saved before the lock and later calls can change it.
    const int acceptError = errno;
    std::lock_guard lock(mutex_);
    // A connection accepted while stopping is closed by its UniqueFd and never served.
    if (stopping_) return;
    if (!connection) {
      if (acceptError == EINTR || acceptError == ECONNABORTED) continue;
      return;
    }
    // The descriptor's ownership moves into the thread, which wraps it again.
    connections_.emplace_back([this, fd = connection.release()] { serve(UniqueFd(fd)); });
  }
}

void LoopbackHttpServer::serve(UniqueFd connection) {
  // Ten-second send and receive timeouts end a silent connection through the recv error path.
  timeval timeout{10, 0};
  ::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);

  std::string received;
  std::size_t headEnd = std::string::npos;
  std::size_t total = 0;
  char buffer[4096];
  for (;;) {
    if (headEnd == std::string::npos) {
      headEnd = received.find("\r\n\r\n");
      if (headEnd != std::string::npos)
        total = headEnd + 4 + contentLength(std::string_view(received).substr(0, headEnd));
    }
    // Bytes past total are ignored.
    if (headEnd != std::string::npos && received.size() >= total) break;
    if (received.size() > kMaxRequestBytes) return;
    const ssize_t n = ::recv(connection.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    received.append(buffer, static_cast<std::size_t>(n));
  }

  HttpRequest request;
  const std::string_view requestLine = std::string_view(received).substr(0, received.find("\r\n"));
  const std::size_t firstSpace = requestLine.find(' ');
  const std::size_t secondSpace = requestLine.find(' ', firstSpace + 1);
  if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos) return;
  request.method = std::string(requestLine.substr(0, firstSpace));
  request.path = std::string(requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1));
  // Exactly Content-Length bytes of body, even if more arrived.
  request.body = received.substr(headEnd + 4, total - headEnd - 4);

  const HttpAnswer answer = handler_(request);
  const std::string response =
      "HTTP/1.1 " + decimal(answer.status) + " " + reasonPhrase(answer.status) +
      "\r\nContent-Type: application/json\r\nContent-Length: " + decimal(static_cast<long>(answer.body.size())) +
      "\r\nConnection: close\r\n\r\n" + answer.body;
  // The send result is ignored; the connection closes when the UniqueFd goes out of scope.
  sendAll(connection.get(), response);
}

}  // namespace bv::test
