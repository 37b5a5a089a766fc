// The real program in a headless Wayland session with the desktop portal:
// it starts, opens its quick capture panel and its main window, takes a
// screen capture through the portal into the review window, and quits, all
// driven through its actions (keyboard input from outside does not reach
// GTK 3 windows under sway), with no toolkit warning in its output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "dbus_test_bus.h"
#include "gui_session.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "support/toolkit_warnings.h"
#include "support/wayland_session.h"

namespace bv::test {
namespace {

using namespace std::chrono_literals;

// Generous: a sanitizer build of GTK starts slowly on a loaded machine.
constexpr auto kStartLimit = 60s;

TEST(ProgramOnWayland, StartsCapturesThroughThePortalAndQuits) {
  TempDir scratch;
  DBusTestBus bus;
  WaylandSession session(scratch.path(), bus.address(), WaylandSession::Portal::screenshot);
  auto environment = session.environment();
  for (const char* dir : {"home", "config", "data", "cache", "bridge"}) {
    std::filesystem::create_directories(scratch.path() / dir);
    ::chmod((scratch.path() / dir).c_str(), 0700);
  }
  environment.insert({{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()},
                      {"NO_AT_BRIDGE", "1"},
                      {"GTK_A11Y", "none"},
                      {"HOME", (scratch.path() / "home").string()},
                      {"XDG_CONFIG_HOME", (scratch.path() / "config").string()},
                      {"XDG_DATA_HOME", (scratch.path() / "data").string()},
                      {"XDG_CACHE_HOME", (scratch.path() / "cache").string()},
                      {"BRIVANTA_BRIDGE_DIR", (scratch.path() / "bridge").string()},
                      // Nothing reaches an X server: the program speaks Wayland alone.
                      {"DISPLAY", ""}});
  const auto log = scratch.path() / "brivanta.log";
  ChildProcess app({BV_BRIVANTA_PROGRAM, "--print-ready"}, environment, std::nullopt, log);
  ASSERT_TRUE(
      eventually([&] { return readFile(log).find("Brivanta: main window shown") != std::string::npos; }, kStartLimit))
      << readFile(log) << session.log();
  const auto second = [&](const std::string& action) {
    return runToEnd({BV_BRIVANTA_PROGRAM, "--action=" + action}, environment, scratch.path() / "second.log",
                    kStartLimit);
  };
  for (const char* action : {"quick-capture", "open-brivanta", "capture-screen-metrics"}) {
    EXPECT_EQ(second(action), 0) << action << ": " << readFile(scratch.path() / "second.log");
  }
  // The portal's screenshot was taken and read: its picture is gone from the
  // backend's fixed place.
  EXPECT_TRUE(eventually([] { return !std::filesystem::exists("/tmp/out.png"); }, kStartLimit));
  EXPECT_EQ(second("quit"), 0) << readFile(scratch.path() / "second.log");
  EXPECT_EQ(waitForExit(app.pid(), 10s), 0) << readFile(log);
  for (const std::string& line : toolkitWarningLines(readFile(log))) ADD_FAILURE() << line;
  EXPECT_EQ(readFile(log).find("Screen capture failed"), std::string::npos) << readFile(log);
}

}  // namespace
}  // namespace bv::test
