#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>

namespace bv {

// Longer socket paths are refused on both ends, whatever the platform allows.
inline constexpr std::size_t kMaxSocketPathBytes = 103;

struct UnixSocketAddress {
  sockaddr_un address{};
  socklen_t length = 0;
};

// The address of a socket file; nothing when the path has more than
// kMaxSocketPathBytes bytes.
std::optional<UnixSocketAddress> unixSocketAddress(const std::filesystem::path& path);

// Receive and send time-outs, after which a blocked read or write fails with EAGAIN.
void setSocketTimeouts(int fd, std::chrono::milliseconds timeout);

}  // namespace bv
