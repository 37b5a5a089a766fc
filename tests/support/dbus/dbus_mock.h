#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "dbus_test_bus.h"

namespace bv::test {

// A connection of its own to the bus at `address`; none when the bus cannot
// be reached (the test then fails).
GDBusConnection* connectToBus(const std::string& address);

// Calls a method on the bus at `address` and returns the reply; the test
// fails (and nothing is returned) when the call fails. Takes `arguments`.
GVariant* callOnBus(const std::string& address, const char* name, const char* path, const char* interface,
                    const char* method, GVariant* arguments);

// A python-dbusmock template for a tray host's StatusNotifierWatcher: it
// takes every item that registers, and its method exists before its name
// can be called.
inline constexpr const char* kStatusNotifierWatcherTemplate = R"(import dbus
BUS_NAME = 'org.kde.StatusNotifierWatcher'
MAIN_OBJ = '/StatusNotifierWatcher'
MAIN_IFACE = 'org.kde.StatusNotifierWatcher'
SYSTEM_BUS = False

def load(mock, parameters):
    mock.AddMethods(MAIN_IFACE, [('RegisterStatusNotifierItem', 's', '', '')])
    mock.AddProperties(MAIN_IFACE, {'IsStatusNotifierHostRegistered': True, 'ProtocolVersion': dbus.Int32(0)})
)";

// A python-dbusmock service on a private bus: a template ("logind",
// "upower", ...) or, with `objectArgs`, a plain mock object (name, path,
// interface). It serves the bus as both system and session bus and stops
// with this object.
class DBusMockService {
 public:
  DBusMockService(const DBusTestBus& bus, const std::string& name, const std::vector<std::string>& arguments);
  DBusMockService(const DBusMockService&) = delete;
  DBusMockService& operator=(const DBusMockService&) = delete;

  bool ready() const { return ready_; }

  static std::vector<std::string> templateArguments(const std::string& name, const std::string& parametersJSON = "");

 private:
  ChildProcess process_;
  bool ready_ = false;
};

// The inhibitors logind (the mock at `address`) holds now: what, who, why,
// mode.
using LogindInhibitor = std::tuple<std::string, std::string, std::string, std::string>;
std::vector<LogindInhibitor> logindInhibitors(const std::string& address);
// Waits until the mock holds `count` inhibitors (it notices a closed
// descriptor a moment later); false after a generous bound.
bool waitForLogindInhibitors(const std::string& address, std::size_t count);

}  // namespace bv::test
