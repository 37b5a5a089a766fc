/*
 * Sets up the accessibility bus for the GUI tests. The constructor points this process's
 * DBUS_SESSION_BUS_ADDRESS at the test session bus, starts the bus launcher with the targets'
 * environment, and fails unless org.a11y.Bus appears on that bus. setEnabled and startTarget run
 * child programs with that same environment. The destructor ends the targets, then the launcher,
 * then restores the earlier bus address.
 */
#include "accessibility_session.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace bv::test {

namespace {

constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";

}  // namespace

// An empty string means both accessibility programs are present and executable.
std::string accessibilityUnavailableReason() {
  if (::access(kLauncher, X_OK) != 0) return "at-spi-bus-launcher (at-spi2-core) is not installed";
  if (::access("/usr/libexec/at-spi2-registryd", X_OK) != 0) return "at-spi2-registryd is not installed";
  return {};
}

AccessibilitySession::AccessibilitySession() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // An unset variable is stored as empty, so the destructor unsets it again.
  previousBus_ = bus ? bus : "";
  // The app side of the test finds the accessibility bus through this bus.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", gui_.busAddress().c_str(), 1);
  launcher_ = std::make_unique<ChildProcess>(std::vector<std::string>{kLauncher, "--launch-immediately"}, environment(),
                                             std::nullopt, gui_.scratch() / "launcher.log");
  // The launcher has up to 20 seconds to claim the name; on failure its log goes into the
  // exception.
  if (!gui_.bus().waitForName("org.a11y.Bus", std::chrono::seconds(20))) {
    throw std::runtime_error("the accessibility bus launcher did not start: " +
                             readFile(gui_.scratch() / "launcher.log"));
  }
}

AccessibilitySession::~AccessibilitySession() {
  // Targets are ended before the launcher, so they do not outlive the bus they are attached to.
  targets_.clear();
  launcher_.reset();
  if (previousBus_.empty()) {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  } else {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", previousBus_.c_str(), 1);
  }
}

std::map<std::string, std::string> AccessibilitySession::environment() const {
  auto env = gui_.environment();
  // The targets are accessible: the toolkit's bridge is on.
  env["NO_AT_BRIDGE"] = "0";
  env.erase("GTK_A11Y");
  // Settings are kept in memory for these children.
  env["GSETTINGS_BACKEND"] = "memory";
  return env;
}

void AccessibilitySession::setEnabled(bool enabled) {
  // gdbus takes the new value as a GVariant literal, <true> or <false>.
  const int status =
      runToEnd({"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
                "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", enabled ? "<true>" : "<false>"},
               environment(), gui_.scratch() / "gdbus.log", std::chrono::seconds(10));
  if (status != 0) throw std::runtime_error("cannot switch accessibility: " + readFile(gui_.scratch() / "gdbus.log"));
}

pid_t AccessibilitySession::startTarget(const std::vector<std::string>& args) {
  std::vector<std::string> argv{BV_A11Y_TARGET_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  // The process object is kept until the session ends; every target writes to the same target.log.
  targets_.push_back(std::make_unique<ChildProcess>(argv, environment(), std::nullopt, gui_.scratch() / "target.log"));
  return targets_.back()->pid();
}

}  // namespace bv::test
