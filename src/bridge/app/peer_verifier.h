#pragma once

#include <sys/types.h>

#include <filesystem>

namespace bv::BridgePeerVerifier {

// Admits the peer of a connected unix socket when its user id (SO_PEERCRED)
// equals `uid`; otherwise logs "Brivanta bridge: peer refused (uid)" (a
// warning of the bridge's domain, as every refusal below).
bool verifySameUser(int fd, uid_t uid);
// The same for this process's effective user id.
bool verifySameUser(int fd);

// The same user, and the peer process runs `expectedExecutable` (its
// /proc/<pid>/exe has the same device and inode). The process is pinned by a
// pidfd (SO_PEERPIDFD where the kernel has it), so a recycled process id
// cannot stand in for the peer. Each refusal logs its reason.
bool verifyExecutable(int fd, const std::filesystem::path& expectedExecutable);

// verifyExecutable with the host program shipped beside this program.
bool verify(int fd);

}  // namespace bv::BridgePeerVerifier
