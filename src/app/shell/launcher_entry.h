#pragma once

#include <gio/gio.h>

#include <string>

#include "app/shell/dock_tile.h"

namespace bv {

// The launcher badge as docks and panels read it on Linux: the
// com.canonical.Unity.LauncherEntry "Update" signal for the app's desktop
// file, sent on the app's session bus connection. Without a connection the
// badge is only kept. Main thread.
class LauncherEntryTile final : public DockTile {
 public:
  // `desktopFile` is the desktop file's name, such as "com.brivanta.mac.desktop".
  LauncherEntryTile(GDBusConnection* connection, std::string desktopFile);

  void setBadgeCount(std::int64_t count) override;
  void clearBadge() override;

 private:
  void send(std::int64_t count, bool visible);

  GDBusConnection* connection_;
  std::string appURI_;
};

}  // namespace bv
