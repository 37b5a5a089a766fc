/*
 * Builds the display-specific services once, from the display server GDK reports. Screen capture
 * and the colour scheme are made in every case. Under X11, or with no display, the two keys use
 * X11 grabs and XInput; otherwise both share one shortcuts portal. The showing helpers are picked
 * by whether the session is pure Wayland. keepWithMainWindow later uses the stored main-window
 * getter to tie a panel to that window.
 */
#include "platform/linux/display/desktop_services.h"

#include <utility>

#include "platform/linux/display/undecorated_panel.h"
#include "platform/linux/portal/portal_color_scheme.h"
#include "platform/linux/portal/portal_global_keys.h"
#include "platform/linux/x11/x11_global_hot_key.h"
#include "platform/linux/x11/x11_support.h"
#include "platform/linux/x11/xinput_kill_switch.h"

namespace bv {

std::unique_ptr<DesktopServices> DesktopServices::forCurrentDisplay(MainQueue& queue, std::string appId,
                                                                    std::function<GtkWindow*()> mainWindow,
                                                                    std::unique_ptr<ScreenTargetChooser> chooser,
                                                                    OwnWindowsHidden::KeepTypingOut keepTypingOut) {
  // new is used rather than make_unique because the constructor is private.
  std::unique_ptr<DesktopServices> services(new DesktopServices());
  const DisplayServer server = currentDisplayServer();
  services->mainWindow_ = mainWindow;
  services->screenCapture_ =
      makeScreenCapturePlatform(server, mainWindow, std::move(chooser), std::move(keepTypingOut));
  // The same portal setting under either display server.
  services->colorScheme_ = std::make_unique<PortalColorScheme>();
  // X11 grabs and raw key events see every application's keys only in an
  // X11 session; under Wayland (XWayland included) the desktop binds them.
  if (server == DisplayServer::x11 || server == DisplayServer::none) {
    services->hotKey_ = std::make_unique<X11GlobalHotKey>();
    services->killSwitch_ = std::make_unique<XInputKillSwitch>(queue);
    services->focusReturn_ = x11FocusReturn;
  } else {
    GlobalShortcutsPortal::Options portal;
    portal.appId = std::move(appId);
    portal.parentWindow = mainWindow;
    services->shortcutsPortal_ = std::make_unique<GlobalShortcutsPortal>(portal);
    // Both keys hold the portal by reference. shortcutsPortal_ is declared before them, so it is
    // destroyed after them.
    services->hotKey_ = std::make_unique<PortalGlobalHotKey>(*services->shortcutsPortal_);
    services->killSwitch_ = std::make_unique<PortalKillSwitch>(*services->shortcutsPortal_);
    // Under XWayland the X server knows only the X clients' focus.
    if (server == DisplayServer::xwayland) services->focusReturn_ = x11FocusReturn;
  }
  // Only pure Wayland ties panels to the main window and uses the Wayland showing helpers;
  // XWayland gets the X11 ones.
  services->panelsFollowMainWindow_ = server == DisplayServer::wayland;
  const bool wayland = server == DisplayServer::wayland;
  services->showWithoutFocus_ = wayland ? showWithoutFocusWayland : showWithoutFocusX11;
  services->showForWorkElsewhere_ = wayland ? showForWorkElsewhereWayland : showForWorkElsewhereX11;
  services->focusesWhatMaps_ = wayland;
  return services;
}

DesktopServices::~DesktopServices() = default;

void DesktopServices::keepWithMainWindow(GtkWindow* panel) const {
  if (!panelsFollowMainWindow_) return;
  keepPanelUndecorated(panel);
  // The main window may not exist yet, in which case the panel is only made undecorated.
  if (GtkWindow* main = mainWindow_ ? mainWindow_() : nullptr) gtk_window_set_transient_for(panel, main);
}

}  // namespace bv
