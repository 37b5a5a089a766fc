/*
 * Tests how bridgeRootDirectory picks the bridge root from BridgeRootSources, how the transport
 * builds its candidate socket and token paths, and how prepareBridgeDirectory refuses folders it
 * cannot make private. The fixture points the runtime and state folders into a temporary directory
 * and uses the real user id.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bridge/app/socket_transport.h"
#include "bridge/wire/bridge_location.h"
#include "core/files/file_error.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

class BridgeLocationTest : public testing::Test {
 protected:
  test::TempDir temp;
  fs::path runUser = temp.path() / "run-user";
  fs::path state = temp.path() / "home" / ".local" / "state";

  // The runtime folder is runUserRoot/<uid>, as runtime() builds it; stateHome is given as a
  // function that returns state.
  BridgeRootSources sources() {
    BridgeRootSources s;
    s.uid = ::getuid();
    s.runUserRoot = runUser;
    s.stateHome = [this] { return state; };
    return s;
  }
  fs::path runtime() { return runUser / std::to_string(::getuid()); }
};

TEST_F(BridgeLocationTest, PrefersTheUsersRuntimeFolder) {
  fs::create_directories(runtime());
  // An existing runtime folder for this uid wins, and the root is its brivanta subfolder.
  EXPECT_EQ(bridgeRootDirectory(sources()), runtime() / "brivanta");
}

TEST_F(BridgeLocationTest, FallsBackToTheStateFolder) {
  // No runtime folder.
  EXPECT_EQ(bridgeRootDirectory(sources()), state / "brivanta");

  // A symbolic link is not the runtime folder.
  fs::create_directories(runUser);
  fs::create_directory(temp.path() / "other");
  // A symlink at the runtime path is rejected even though it points to a real folder.
  fs::create_directory_symlink(temp.path() / "other", runtime());
  EXPECT_EQ(bridgeRootDirectory(sources()), state / "brivanta");

  // Nor is a folder of another user.
  BridgeRootSources other = sources();
  // The folder named for uid+1 exists but belongs to the current user, so it is refused for that
  // uid.
  other.uid = ::getuid() + 1;
  fs::create_directory(runUser / std::to_string(other.uid));
  EXPECT_EQ(bridgeRootDirectory(other), state / "brivanta");
}

TEST_F(BridgeLocationTest, TheOverrideMustBeAbsolute) {
  fs::create_directories(runtime());
  BridgeRootSources s = sources();
  // An absolute override is returned as is, ahead of the runtime folder; a relative one is
  // ignored.
  s.overrideDirectory = "/tmp/bridge-under-test";
  EXPECT_EQ(bridgeRootDirectory(s), "/tmp/bridge-under-test");
  s.overrideDirectory = "relative/bridge";
  EXPECT_EQ(bridgeRootDirectory(s), runtime() / "brivanta");
}

TEST_F(BridgeLocationTest, CandidatesFollowTheKnownIdentities) {
  ::setenv("BRIVANTA_BRIDGE_DIR", temp.path().c_str(), 1);
  const auto candidates = DevSocketBridgeTransport::candidateSocketPaths();
  const auto current = DevSocketBridgeTransport::currentAppSocketPath();
  ::unsetenv("BRIVANTA_BRIDGE_DIR");
  EXPECT_EQ(candidates, (std::vector<fs::path>{temp.path() / "com.brivanta.mac" / "bv-bridge.sock",
                                               temp.path() / "com.brivanta.mac.hosted-preview" / "bv-bridge.sock"}));
  // The current app's socket is the first candidate.
  EXPECT_EQ(current, candidates[0]);
  // The token file sits beside the socket as bv-bridge.token.
  EXPECT_EQ(DevSocketBridgeTransport::tokenPath(candidates[1]),
            temp.path() / "com.brivanta.mac.hosted-preview" / "bv-bridge.token");
}

TEST_F(BridgeLocationTest, PreparingRefusesWhatItCannotMakePrivate) {
  const fs::path made = temp.path() / "a" / "b";
  // Creates the missing parents and leaves the folder at mode 0700.
  prepareBridgeDirectory(made);
  EXPECT_EQ(fs::status(made).permissions(), fs::perms(0700));

  const fs::path link = temp.path() / "link";
  fs::create_directory_symlink(made, link);
  // A symlink to a private folder, like a plain file, throws FileError instead of being used.
  EXPECT_THROW(prepareBridgeDirectory(link), FileError);

  const fs::path file = temp.path() / "file";
  { std::ofstream(file) << "x"; }
  EXPECT_THROW(prepareBridgeDirectory(file), FileError);
}

}  // namespace
}  // namespace bv
