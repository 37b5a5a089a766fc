#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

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

}  // namespace bv
