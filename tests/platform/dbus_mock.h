#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/concurrency/manual_main_queue.h"
#include "dbus_test_bus.h"

namespace bv::test {

// A connection of its own to the bus at `address`; none when the bus cannot
// be reached (the test then fails).
GDBusConnection* connectToBus(const std::string& address);

// Calls a method on the bus at `address` and returns the reply; the test
// fails (and nothing is returned) when the call fails. Takes `arguments`.
GVariant* callOnBus(const std::string& address, const char* name, const char* path, const char* interface,
                    const char* method, GVariant* arguments);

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

// Drains `queue` until `done` holds; false after `timeout`. For work that
// other threads post.
bool drainUntil(ManualMainQueue& queue, const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace bv::test
