#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/concurrency/main_queue.h"
#include "platform/services/tray_item.h"

namespace bv {

class DBusMenuServer;
namespace glib {
class ContextThread;
}

struct StatusNotifierOptions {
  // Empty: the session bus.
  std::string sessionBusAddress = {};
  std::string id = "com.brivanta.mac";
};

// Everything runs on the main queue.
struct StatusNotifierCallbacks {
  // The item was clicked.
  std::function<void(const TrayActivation&)> activate = {};
  // The context menu as it stands now; asked before it opens.
  std::function<std::vector<TrayMenuItem>()> menu = {};
  // Whether a tray host shows the item: a status notifier watcher took it.
  std::function<void(bool)> shownChanged = {};
};

// The app's tray item: an org.kde.StatusNotifierItem on the session bus,
// registered with the org.kde.StatusNotifierWatcher whenever one is there,
// with a com.canonical.dbusmenu context menu (DBusMenuServer). Without a
// watcher no tray shows it; one record says so and the app goes on without
// it. Main thread; the bus is opened and the name asked for on a thread of
// the item's own, so neither waits on a slow bus.
class StatusNotifierItem {
 public:
  StatusNotifierItem(MainQueue& queue, TrayAppearance appearance, StatusNotifierCallbacks callbacks,
                     StatusNotifierOptions options = {});
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  void setAppearance(TrayAppearance appearance);
  // Asks for the menu again now and tells the tray when it changed.
  void menuChanged();

  // The bus name the item is published under; empty until the bus has
  // answered, and without a bus.
  std::string busName() const;
  // Whether a watcher has taken the item.
  bool shown() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<DBusMenuServer> menu_;
  std::unique_ptr<glib::ContextThread> thread_;
};

}  // namespace bv
