/*
 * Runs one keyring daemon per test process on a private test bus, giving it its own home, data and
 * runtime folders under the bus's scratch directory. The runtime folder is made owner-only before
 * the daemon starts. ready records whether the secrets name appeared on the bus within ten
 * seconds. shared() builds the fixture on first use, and it lasts until the process exits, so
 * every test that calls it sees the same bus and daemon.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbus_test_bus.h"

namespace bv::test {

// One keyring daemon on a private bus per test process, unlocked with a
// password on its standard input; this process's session bus is that bus.
struct Keyring {
  DBusTestBus bus;
  std::unique_ptr<ChildProcess> daemon;
  bool ready = false;

  Keyring() {
    const std::filesystem::path home = bus.scratch() / "home";
    const std::filesystem::path runtime = bus.scratch() / "run";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    daemon = std::make_unique<ChildProcess>(
        std::vector<std::string>{"gnome-keyring-daemon", "--foreground", "--components=secrets", "--unlock"},
        std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                           {"HOME", home.string()},
                                           {"XDG_DATA_HOME", (home / "data").string()},
                                           {"XDG_RUNTIME_DIR", runtime.string()}},
        std::string("test-password"), bus.scratch() / "children.log");
    // The session bus address is set even when ready is false, so later code reaches this bus
    // either way.
    ready = bus.waitForName("org.freedesktop.secrets", std::chrono::seconds(10));
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  }

  static Keyring& shared() {
    static Keyring keyring;
    return keyring;
  }
};

}  // namespace bv::test
