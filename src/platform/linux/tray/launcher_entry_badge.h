#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace bv {

namespace glib {
class ContextThread;
}

// The count on the app's launcher icon, through the
// com.canonical.Unity.LauncherEntry interface that docks and panels follow:
// an Update signal for the app's desktop file, and a Query method for docks
// that start later. Without a dock that follows it nothing shows; nothing
// fails. Its thread and bus connection wait for start(): a count set before
// is kept and told then. Thread-safe.
class LauncherEntryBadge {
 public:
  static constexpr const char* kAppURI = "application://com.brivanta.mac.desktop";

  // `sessionBusAddress` empty: the session bus.
  explicit LauncherEntryBadge(std::string appURI = kAppURI, std::string sessionBusAddress = {});
  ~LauncherEntryBadge();
  LauncherEntryBadge(const LauncherEntryBadge&) = delete;
  LauncherEntryBadge& operator=(const LauncherEntryBadge&) = delete;

  // Shows `count`; none (or a count below 1) clears the badge. Docks hear
  // of it only when what they show changes.
  void setCount(std::optional<std::int64_t> count);
  // Opens the bus on a thread of its own, without waiting for it, and
  // publishes the count there; a second call does nothing.
  void start();

  struct Shared;

 private:
  const std::string sessionBusAddress_;
  std::shared_ptr<Shared> shared_;
  // Made by start(), under the shared mutex.
  std::unique_ptr<glib::ContextThread> thread_;
};

}  // namespace bv
