#pragma once

#include <sys/types.h>

#include <filesystem>

#include "bridge/core/bridge_log.h"

namespace bv::BridgePeerVerifier {

// Admits the peer of a connected unix socket when its user id (SO_PEERCRED)
// equals `uid`; otherwise logs "Brivanta bridge: peer refused (uid)".
bool verifySameUser(int fd, uid_t uid, const BridgeLog& log);
// The same for this process's effective user id.
bool verifySameUser(int fd, const BridgeLog& log = logToSystem);

// The same user, and the peer process runs `expectedExecutable` (its
// /proc/<pid>/exe has the same device and inode). The process is pinned by a
// pidfd (SO_PEERPIDFD where the kernel has it), so a recycled process id
// cannot stand in for the peer. Each refusal logs its reason.
bool verifyExecutable(int fd, const std::filesystem::path& expectedExecutable, const BridgeLog& log = logToSystem);

// verifyExecutable with the host program shipped beside this program.
bool verify(int fd, const BridgeLog& log = logToSystem);

}  // namespace bv::BridgePeerVerifier
