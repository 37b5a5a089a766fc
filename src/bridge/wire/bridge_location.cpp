/*
 * Decides where the bridge's socket, token and lock files live, and prepares that folder.
 * bridgeRootDirectory picks an absolute override first, then a per-user runtime folder that is a
 * real folder owned by the user, then the state home. Each known bundle identifier gets its own
 * subfolder holding the socket. candidateSocketPaths lists those sockets for the client, and
 * prepareBridgeDirectory creates a folder and enforces owner-only mode before it is used.
 */
#include "bridge/wire/bridge_location.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "bv/bundle_info.h"
#include "core/files/directories.h"
#include "core/files/file_error.h"
#include "core/files/private_directory.h"
#include "core/files/unique_fd.h"
#include "core/files/xdg_paths.h"
#include "core/log/log.h"
#include "core/text/number_text.h"

namespace bv {
namespace {

constexpr const char* kOverrideVariable = "BRIVANTA_BRIDGE_DIR";
constexpr const char* kRootFolderName = "brivanta";

bool isOwnedRealFolder(const std::filesystem::path& path, uid_t uid) {
  struct stat info {};
  // lstat does not follow links, so a symlink to a folder fails S_ISDIR.
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid;
}

}  // namespace

BridgeRootSources BridgeRootSources::current() {
  BridgeRootSources sources;
  if (const char* value = std::getenv(kOverrideVariable)) sources.overrideDirectory = std::string(value);
  sources.uid = ::getuid();
  sources.stateHome = [] { return bv::stateHome(); };
  return sources;
}

std::filesystem::path bridgeRootDirectory(const BridgeRootSources& sources) {
  // A relative override is ignored, not resolved.
  if (sources.overrideDirectory && sources.overrideDirectory->starts_with('/')) {
    return *sources.overrideDirectory;
  }
  // For uid 1000 this checks runUserRoot/1000 and, if that passes, uses the root folder name
  // inside it.
  const std::filesystem::path runtime = sources.runUserRoot / text::decimal(sources.uid);
  if (isOwnedRealFolder(runtime, sources.uid)) return runtime / kRootFolderName;
  return sources.stateHome() / kRootFolderName;
}

void prepareBridgeDirectory(const std::filesystem::path& directory) {
  openDirectoryCreatingMissing(directory);
  // A folder of our own that lost its mode gets it back; anything else is
  // left alone for the check below to refuse.
  UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  // A mode of 0755, or 0700 with a set-id or sticky bit, is reset to 0700. The folder is opened
  // without following links, so a symlink is never given a new mode.
  if (fd && ::fstat(fd.get(), &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 07777) != 0700) {
    if (::fchmod(fd.get(), 0700) != 0) throw FileError::fromErrno("set the mode of", directory, errno);
  }
  // The check runs even after a mode change, and it refuses folders the step above left alone,
  // such as one owned by another user.
  checkPrivateDirectory(directory);
}

std::filesystem::path BridgeSocketPaths::containerTempDirectory(std::string_view bundleIdentifier) {
  return bridgeRootDirectory(BridgeRootSources::current()) / bundleIdentifier;
}

std::filesystem::path BridgeSocketPaths::containerTempDirectory() {
  // The first known identifier stands for the default app.
  return containerTempDirectory(knownBundleIdentifiers[0]);
}

std::filesystem::path BridgeSocketPaths::defaultSocketPath() { return containerTempDirectory() / socketFileName; }

std::filesystem::path BridgeSocketPaths::currentAppSocketPath() {
  return containerTempDirectory(bundle::kIdentifier) / socketFileName;
}

std::vector<std::filesystem::path> BridgeSocketPaths::candidateSocketPaths() {
  std::vector<std::filesystem::path> paths;
  try {
    const std::filesystem::path root = bridgeRootDirectory(BridgeRootSources::current());
    // Each known identifier gets one path, in list order, all under the same root.
    for (std::string_view identifier : knownBundleIdentifiers) paths.push_back(root / identifier / socketFileName);
  } catch (const FileError& error) {
    // No runtime folder and no home folder: no app of this user can be listening.
    log::warning(log::domain::bridge, std::string("Brivanta bridge: no folder for the app's socket (") + error.what() +
                                          "); no app is tried");
  }
  return paths;
}

std::filesystem::path BridgeSocketPaths::tokenPath(const std::filesystem::path& socketPath) {
  // The token and lock files sit beside the socket, so the folder's privacy check covers them too.
  return socketPath.parent_path() / tokenFileName;
}

std::filesystem::path BridgeSocketPaths::lockPath(const std::filesystem::path& socketPath) {
  return socketPath.parent_path() / lockFileName;
}

}  // namespace bv
