#include "support/loopback_port_hold.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace bv::test {

LoopbackPortHold::LoopbackPortHold() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  // Clear of 0-2, so that a child's dup2 onto its standard streams (when the
  // test process runs with them closed) cannot replace it.
  if (fd_ <= 2) {
    // F_DUPFD_CLOEXEC with 3 takes the lowest free descriptor from 3 up and keeps close-on-exec.
    // The original is closed either way, and a failed copy leaves fd_ negative for the throw
    // below.
    const int moved = ::fcntl(fd_, F_DUPFD_CLOEXEC, 3);
    ::close(fd_);
    fd_ = moved;
    if (fd_ < 0) throw std::runtime_error(std::string("fcntl(F_DUPFD_CLOEXEC): ") + std::strerror(errno));
  }
  const int on = 1;
  // sin_port stays 0 from value-initialisation, so bind lets the system choose a free port;
  // getsockname then writes the chosen one back into address.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The message takes errno before close, which may overwrite it.
    const std::string error = std::string("holding a loopback port: ") + std::strerror(errno);
    ::close(fd_);
    throw std::runtime_error(error);
  }
  port_ = ntohs(address.sin_port);
}

// Closing the socket gives the port back to the system.
LoopbackPortHold::~LoopbackPortHold() { ::close(fd_); }

}  // namespace bv::test
