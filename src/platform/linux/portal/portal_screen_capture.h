#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "evidence/screen_capture_center.h"
#include "platform/linux/display/own_windows_hidden.h"

namespace bv {

namespace portal {
class Request;
}

// Screen capture through the desktop's Screenshot portal
// (org.freedesktop.portal.Screenshot on the session bus), for Wayland and
// for X11 sessions whose windows an X client cannot see. Where the desktop
// has a chooser of its own (GNOME, KDE) the portal asks interactively, and
// that chooser is the picker; elsewhere the whole screen is taken, with
// every window of the app hidden for that moment. A request that is not answered
// within its limit, or whose portal leaves the bus, ends with a sentence;
// each capture asks anew. The picture the portal writes is read once here
// and decoded by the reader program. Main thread.
class PortalScreenCapture final : public ScreenCapturePlatform {
 public:
  struct Options {
    // The bus; empty: the session bus.
    std::string busAddress;
    // How long a request may wait for its answer; none: long enough for a
    // desktop's chooser where it has one, short where it has none.
    std::optional<std::chrono::milliseconds> answerLimit;
    // Given each window of the app that comes back without the keyboard
    // after a whole-screen shot.
    OwnWindowsHidden::KeepTypingOut keepTypingOut;
  };

  // `parent`: the window the screenshot is asked for, when one is shown.
  explicit PortalScreenCapture(std::function<GtkWindow*()> parent, Options options = {});
  ~PortalScreenCapture() override;
  PortalScreenCapture(const PortalScreenCapture&) = delete;
  PortalScreenCapture& operator=(const PortalScreenCapture&) = delete;

  std::optional<std::string> unavailableReason() override;
  void checkAvailability(std::function<void(std::optional<std::string>)> done) override;
  // Only where the desktop has a chooser of its own; elsewhere (sway) the
  // whole screen is taken.
  bool picksTarget() const override;
  void presentPicker(PickerCallbacks callbacks) override;
  CaptureJob capture(const ScreenTarget& target) override;

  // Whether the desktop named in XDG_CURRENT_DESKTOP offers its own chooser.
  static bool desktopHasChooser(const std::string& currentDesktop);

  struct Shared;

 private:
  std::function<GtkWindow*()> parent_;
  // Reached by the bus's and the portal's answers, which may outlive this.
  std::shared_ptr<Shared> shared_;
};

// The picture at `uri` (a file:// URI the portal answered with): opened
// once, no link followed; read only when it is this user's regular file of
// at most `maxBytes`; afterwards, read or not, removed when it lies in a
// temporary folder (the portal's, not the user's Pictures) and is still the
// file that was opened. Blocking. Throws LocalFileError.
EncodedPicture takePortalPicture(const std::string& uri, std::uintmax_t maxBytes);
EncodedPicture takePortalPicture(const std::string& uri);

}  // namespace bv
