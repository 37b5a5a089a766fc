#pragma once

#include <memory>
#include <string>

#include "support/dbus/dbus_test_bus.h"

namespace bv::test {

// Evolution Data Server's source registry and calendar factory on a private
// session bus, under a temporary home, shared by the tests of one process
// (GLib keeps one session bus per process) and stopped when they end. The
// process's session bus is pointed at it.
class EdsPeer {
 public:
  // None, with the reason, when the services cannot run on this machine.
  static EdsPeer* shared(std::string& whyNot);

  const DBusTestBus& bus() const { return bus_; }
  const std::filesystem::path& home() const { return home_.path(); }
  // Stops both services, as a user or a crash would in the middle of a
  // session; for a test that runs in a process of its own.
  void stopServices() {
    calendars_.reset();
    registry_.reset();
  }

  EdsPeer();
  ~EdsPeer();

 private:
  DBusTestBus bus_;
  TempDir home_;
  std::unique_ptr<ChildProcess> registry_;
  std::unique_ptr<ChildProcess> calendars_;
  bool ready_ = false;
  friend struct EdsPeerAccess;
};

}  // namespace bv::test

// Starts the shared services. Where they cannot run the test fails, saying
// why: a calendar test that quietly did nothing would hide that.
#define NEED_EDS()                                                                             \
  std::string whyNot;                                                                          \
  test::EdsPeer* peer = test::EdsPeer::shared(whyNot);                                         \
  if (!peer) FAIL() << "Evolution Data Server could not be started for this test: " << whyNot; \
  (void)peer
