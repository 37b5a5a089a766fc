/*
 * Builds Unix-domain socket addresses from paths and sets socket send and receive time-outs.
 */
#include "bridge/wire/unix_socket.h"

#include <cstring>

namespace bv {

std::optional<UnixSocketAddress> unixSocketAddress(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  // 103 bytes plus the terminating NUL fit sun_path.
  if (bytes.size() > kMaxSocketPathBytes) return std::nullopt;
  UnixSocketAddress out;
  out.address.sun_family = AF_UNIX;
  std::memcpy(out.address.sun_path, bytes.data(), bytes.size());
  out.address.sun_path[bytes.size()] = '\0';
  // The length counts the header, the path and its NUL. For "/tmp/a", that is offset + 7.
  out.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + bytes.size() + 1);
  return out;
}

void setSocketTimeouts(int fd, std::chrono::milliseconds timeout) {
  timeval value{};
  // For example, 2500 ms becomes 2 s and 500000 µs.
  value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

}  // namespace bv
