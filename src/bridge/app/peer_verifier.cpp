#include "bridge/app/peer_verifier.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <string>

#include "bridge/app/host_program.h"
#include "core/files/unique_fd.h"
#include "core/log/log.h"
#include "core/text/number_text.h"

// Linux 6.5 and later; the C library's headers may predate it.
#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace bv::BridgePeerVerifier {
namespace {

std::optional<ucred> peerCredentials(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials) {
    return std::nullopt;
  }
  return credentials;
}

// A pidfd of the peer: the one the kernel recorded at connect time where it
// offers it, else, only on kernels without the option, one opened by process
// id (which a recycled id could fool). Invalid when the peer is gone.
UniqueFd peerProcess(int fd, pid_t pid) {
  int pidfd = -1;
  socklen_t length = sizeof pidfd;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) == 0) return UniqueFd(pidfd);
  if (errno != ENOPROTOOPT) return UniqueFd();
  return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

bool isAlive(int pidfd) { return ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0; }

std::string procExe(pid_t pid) { return "/proc/" + text::decimal(pid) + "/exe"; }

// The connection then closes without a reply.
bool refuse(const char* why) {
  log::warning(log::domain::bridge, std::string("Brivanta bridge: peer refused (") + why + ")");
  return false;
}

}  // namespace

bool verifySameUser(int fd, uid_t uid) {
  const auto credentials = peerCredentials(fd);
  if (!credentials || credentials->uid != uid) return refuse("uid");
  return true;
}

bool verifySameUser(int fd) { return verifySameUser(fd, ::geteuid()); }

bool verifyExecutable(int fd, const std::filesystem::path& expectedExecutable) {
  const auto credentials = peerCredentials(fd);
  if (!credentials || credentials->uid != ::geteuid()) return refuse("uid");
  if (credentials->pid <= 0) return refuse("pid");
  const UniqueFd process = peerProcess(fd, credentials->pid);
  if (!process) return refuse("pid");

  struct stat peer {};
  if (::stat(procExe(credentials->pid).c_str(), &peer) != 0) return refuse("code lookup");
  struct stat expected {};
  if (::stat(expectedExecutable.c_str(), &expected) != 0) return refuse("host program missing");
  if (peer.st_dev != expected.st_dev || peer.st_ino != expected.st_ino) return refuse("executable");
  // Still the same process: the executable read above was the peer's.
  if (!isAlive(process.get())) return refuse("pid");
  return true;
}

bool verify(int fd) {
  const auto host = shippedHostProgram();
  if (!host) return refuse("host program missing");
  return verifyExecutable(fd, *host);
}

}  // namespace bv::BridgePeerVerifier
