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
// fails. Thread-safe.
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

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<glib::ContextThread> thread_;
};

}  // namespace bv
