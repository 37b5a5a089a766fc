#pragma once

#include <sys/types.h>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// What the bridge's root folder is found from; the defaults are the real ones.
struct BridgeRootSources {
  // BRIVANTA_BRIDGE_DIR, honoured only when absolute (tests point both programs at a folder).
  std::optional<std::string> overrideDirectory;
  uid_t uid = 0;
  std::filesystem::path runUserRoot = "/run/user";
  // ~/.local/state from the password database; throws FileError when there is none.
  std::function<std::filesystem::path()> stateHome;

  static BridgeRootSources current();
};

// The folder that holds one folder per app identity: the override when set;
// else <runUserRoot>/<uid>/brivanta when <runUserRoot>/<uid> is a real folder
// owned by the user; else <stateHome>/brivanta. Throws FileError when neither
// the runtime folder nor a home folder exists.
std::filesystem::path bridgeRootDirectory(const BridgeRootSources& sources);

// Creates the folder (missing levels with mode 0700), gives a folder of the
// user's own mode 0700, then checks it is a real folder owned by the user with
// mode 0700. Throws FileError.
void prepareBridgeDirectory(const std::filesystem::path& directory);

// Where the app's socket and its files are, as both the app and the host find them.
struct BridgeSocketPaths {
  static constexpr std::string_view socketFileName = "bv-bridge.sock";
  static constexpr std::string_view tokenFileName = "bv-bridge.token";
  // Held (flock) while a transport runs, so a second copy cannot take the socket over.
  static constexpr std::string_view lockFileName = "bv-bridge.lock";
  static constexpr std::array<std::string_view, 2> knownBundleIdentifiers = {"com.brivanta.mac",
                                                                             "com.brivanta.mac.hosted-preview"};

  // The private folder of one app identity. Throws FileError when the user
  // has neither a runtime folder nor a home folder.
  static std::filesystem::path containerTempDirectory(std::string_view bundleIdentifier);
  static std::filesystem::path containerTempDirectory();
  static std::filesystem::path defaultSocketPath();
  static std::filesystem::path currentAppSocketPath();
  // The socket paths of the known identities, in order; empty when there is no folder for them.
  static std::vector<std::filesystem::path> candidateSocketPaths();
  static std::filesystem::path tokenPath(const std::filesystem::path& socketPath);
  static std::filesystem::path lockPath(const std::filesystem::path& socketPath);
};

}  // namespace bv
