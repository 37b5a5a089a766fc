#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/concurrency/main_queue.h"
#include "platform/services/tray_item.h"

namespace bv {

// The tray item's context menu on the bus, as a flat com.canonical.dbusmenu
// menu. Its entries are asked for on the main queue, before the menu opens
// and when told that they changed; a chosen entry's action runs there too.
// The bus side runs on the thread whose context the connection serves.
class DBusMenuServer {
 public:
  static constexpr const char* kPath = "/MenuBar";

  DBusMenuServer(MainQueue& queue, std::function<std::vector<TrayMenuItem>()> menu);
  ~DBusMenuServer();
  DBusMenuServer(const DBusMenuServer&) = delete;
  DBusMenuServer& operator=(const DBusMenuServer&) = delete;

  // On the connection's thread: serves the menu at kPath on `bus`, which
  // stays open until withdraw(). False when the bus refuses; `failure` says why.
  bool publish(GDBusConnection* bus, std::string& failure);
  // On the connection's thread, before it closes.
  void withdraw();

  // Main thread: asks for the entries again and tells the tray when they
  // changed.
  void refresh();

  struct State;

 private:
  std::shared_ptr<State> state_;
  // Only the connection's thread touches it.
  guint object_ = 0;
};

}  // namespace bv
