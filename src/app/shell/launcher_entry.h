#pragma once

#include <string>

#include "app/model/shell/dock_tile.h"
#include "platform/linux/tray/launcher_entry_badge.h"

namespace bv {

// The launcher badge as docks and panels read it on Linux (the Unity
// launcher entry of the app's desktop file). Its bus waits for start(); a
// count set before is kept and shown then. Main thread.
class LauncherEntryTile final : public DockTile {
 public:
  // `desktopFile` is the desktop file's name, such as "com.brivanta.mac.desktop".
  explicit LauncherEntryTile(const std::string& desktopFile) : badge_("application://" + desktopFile) {}

  void setBadgeCount(std::int64_t count) override { badge_.setCount(count); }
  void clearBadge() override { badge_.setCount(std::nullopt); }
  // Never waits for the bus.
  void start() { badge_.start(); }

 private:
  LauncherEntryBadge badge_;
};

}  // namespace bv
