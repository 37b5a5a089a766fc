#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/linux/glib/glib_ptr.h"

namespace bv {

namespace glib {
class ContextThread;
}

// Which window of each application on the accessibility bus was the last
// to become active. The desktop has one active window, and clicking
// Brivanta's own panel takes that from the application being observed, so
// its focused window is the one it had last. Followed from the bus's window
// activation events on a connection and thread of its own.
class AtspiWindowActivity {
 public:
  AtspiWindowActivity();
  ~AtspiWindowActivity();
  AtspiWindowActivity(const AtspiWindowActivity&) = delete;
  AtspiWindowActivity& operator=(const AtspiWindowActivity&) = delete;

  // Starts following, unless it already does; blocks while it connects, so
  // it is called off the main thread. False (said in the log) when the bus
  // cannot be reached.
  bool follow(std::stop_token stop);
  // The object path of the application's window that became active last,
  // by the application's name on the bus; none when none did since
  // following began.
  std::optional<std::string> lastActive(const std::string& service) const;

  // Applications remembered at most; the longest silent ones go first.
  static constexpr std::size_t kMaxApplications = 256;

  struct Shared {
    mutable std::mutex mutex;
    // Per application: when (a counter) and which window.
    std::map<std::string, std::pair<std::uint64_t, std::string>> last;
    std::uint64_t events = 0;
    void activated(const std::string& service, const std::string& path);
  };

 private:
  void stopFollowing();
  // Asks the registry for the activation events; false when it did not take
  // them all. On the activity's thread.
  bool registerEvents();

  std::mutex following_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::unique_ptr<glib::ContextThread> thread_;
  glib::ObjectPtr<GDBusConnection> bus_;
  std::vector<guint> subscriptions_;
  bool registered_ = false;
};

}  // namespace bv
