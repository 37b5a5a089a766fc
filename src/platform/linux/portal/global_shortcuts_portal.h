#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bv {

// A shortcut as the app asks the desktop for it.
struct PortalShortcut {
  std::string id;
  std::string description;
  // In the XDG shortcuts format, such as "CTRL+period".
  std::string preferredTrigger;
};

// A shortcut as the desktop bound it, with the key it assigned as the
// desktop names it (plain text, cut short; empty when it assigned none).
struct BoundShortcut {
  std::string id;
  std::string trigger;
  bool operator==(const BoundShortcut&) const = default;
};

// Why a session of shortcuts ended although nobody closed it: a sentence
// for the user, and whether the desktop offers applications no global
// shortcuts at all.
struct PortalShortcutsEnd {
  std::string reason;
  bool unsupported = false;
};

// One session of global shortcuts: bound until the handle is destroyed,
// which closes it. A session the app stops waiting for (no answer within
// the limit, a failed call) is closed on the portal too. Main thread.
class PortalShortcutSession {
 public:
  struct Events {
    // The desktop bound the shortcuts, or changed their keys since.
    std::function<void(const std::vector<BoundShortcut>&)> bound;
    std::function<void(const std::string& id)> activated;
    // Once, when the session ends without being closed: the desktop refused,
    // failed, did not answer or ended it. Nothing follows.
    std::function<void(const PortalShortcutsEnd&)> ended;
  };
  virtual ~PortalShortcutSession() = default;
};

// The desktop's GlobalShortcuts portal, over a bus connection of its own on
// which the app first registers its id where the portal asks for one. Every
// call is made without waiting, on the default main context, each request
// awaited through its Response signal; a wait longer than the limit ends
// the session, logged once. Main thread.
class GlobalShortcutsPortal {
 public:
  static constexpr const char* kNoPortal = "This desktop offers no global shortcuts to applications.";

  struct Options {
    // The bus; empty: the session bus.
    std::string busAddress;
    // The app's id, as its desktop file is named.
    std::string appId;
    // Long enough for a desktop that asks the user before it binds.
    std::chrono::milliseconds answerLimit = std::chrono::minutes(2);
    // The window the desktop's question is asked for (the main window);
    // none while there is none.
    std::function<GtkWindow*()> parentWindow;
  };

  explicit GlobalShortcutsPortal(Options options);
  ~GlobalShortcutsPortal();
  GlobalShortcutsPortal(const GlobalShortcutsPortal&) = delete;
  GlobalShortcutsPortal& operator=(const GlobalShortcutsPortal&) = delete;

  // Whether the desktop offers the portal; none until the bus has answered.
  std::optional<bool> offered() const;

  // Opens a session that binds `shortcuts`.
  std::unique_ptr<PortalShortcutSession> open(std::vector<PortalShortcut> shortcuts,
                                              PortalShortcutSession::Events events);

  struct Bus;

 private:
  std::shared_ptr<Bus> bus_;
};

}  // namespace bv
