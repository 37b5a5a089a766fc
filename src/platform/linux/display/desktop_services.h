#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "computeruse/kill_switch.h"
#include "core/concurrency/main_queue.h"
#include "evidence/screen_capture_center.h"
#include "platform/linux/display/display_server.h"
#include "platform/linux/display/quiet_showing.h"
#include "quickcapture/quick_capture_controller.h"
#include "theme/color_scheme_portal.h"

namespace bv {

class GlobalShortcutsPortal;

// What the app does differently under X11 and under Wayland, chosen once by
// the display GDK opened: screen capture, the quick capture shortcut, the
// computer-use kill switch, the focus handed back when a panel closes, how a
// window that came up by itself shows without the focus, and how a panel
// belongs to the main window; also the desktop's light or dark preference. Nothing else in the app asks
// which display server it runs on. Main thread.
class DesktopServices {
 public:
  // The focus's way back, as a panel asks for it when it shows: what gives
  // the focus back to the window that had it, or nothing.
  using FocusReturn = std::function<std::function<void()>()>;
  // Shows a window that came up by itself without taking the keyboard from
  // a panel the user opened (quiet_showing.h); what it returns stops a
  // showing that still waits.
  using QuietShowing = std::function<StopQuietShowing(GtkWindow* window)>;
  // Shows a window for something the user did in another program without
  // the keyboard, or leaves it unmapped (quiet_showing.h).
  using ShowingForWorkElsewhere = std::function<void(GtkWindow* window)>;

  // `appId`: the app's identifier, which the desktop's shortcut portal names
  // the app by; `mainWindow`: the main window once made, else none (the
  // parent of the portals' requests); `chooser`: the app's own picker of
  // windows and displays, which only X11 needs; `keepTypingOut`: given each
  // window of the app that comes back without the keyboard after a
  // whole-screen capture.
  static std::unique_ptr<DesktopServices> forCurrentDisplay(MainQueue& queue, std::string appId,
                                                            std::function<GtkWindow*()> mainWindow,
                                                            std::unique_ptr<ScreenTargetChooser> chooser,
                                                            OwnWindowsHidden::KeepTypingOut keepTypingOut);
  ~DesktopServices();
  DesktopServices(const DesktopServices&) = delete;
  DesktopServices& operator=(const DesktopServices&) = delete;

  ScreenCapturePlatform& screenCapture() { return *screenCapture_; }
  GlobalHotKey& hotKey() { return *hotKey_; }
  GlobalKeyMonitoring& killSwitch() { return *killSwitch_; }
  // The desktop's light or dark preference, from its settings portal.
  ColorSchemePortal& colorScheme() { return *colorScheme_; }
  const FocusReturn& focusReturn() const { return focusReturn_; }
  const QuietShowing& showWithoutFocus() const { return showWithoutFocus_; }
  const ShowingForWorkElsewhere& showForWorkElsewhere() const { return showForWorkElsewhere_; }
  // Whether the desktop gives every window the keyboard as it maps, whatever
  // the app asks (a Wayland compositor).
  bool focusesWhatMaps() const { return focusesWhatMaps_; }
  // A panel of the app opens beside the main window and comes forward with
  // it where the compositor places windows itself and gives the focus by
  // activation tokens (Wayland), without a title bar of the compositor's;
  // elsewhere it is placed by the app. Before the panel is first shown.
  void keepWithMainWindow(GtkWindow* panel) const;

 private:
  DesktopServices() = default;

  bool panelsFollowMainWindow_ = false;
  std::function<GtkWindow*()> mainWindow_;
  // The portal both keys share under Wayland.
  std::unique_ptr<GlobalShortcutsPortal> shortcutsPortal_;
  std::unique_ptr<GlobalHotKey> hotKey_;
  std::unique_ptr<GlobalKeyMonitoring> killSwitch_;
  std::unique_ptr<ScreenCapturePlatform> screenCapture_;
  std::unique_ptr<ColorSchemePortal> colorScheme_;
  FocusReturn focusReturn_;
  QuietShowing showWithoutFocus_;
  ShowingForWorkElsewhere showForWorkElsewhere_;
  bool focusesWhatMaps_ = false;
};

}  // namespace bv
