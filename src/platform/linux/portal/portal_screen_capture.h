#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "evidence/screen_capture_center.h"

namespace bv {

// Screen capture through the desktop's Screenshot portal
// (org.freedesktop.portal.Screenshot on the session bus), for Wayland and
// for X11 sessions whose windows an X client cannot see. Where the desktop
// has a chooser of its own (GNOME, KDE) the portal asks interactively, and
// that chooser is the picker; elsewhere the whole screen is taken. The
// picture the portal writes is read once here and decoded by the reader
// program. Every call is asynchronous on the main loop. Main thread.
class PortalScreenCapture final : public ScreenCapturePlatform {
 public:
  // `parent`: the window the screenshot is asked for, when one is shown.
  explicit PortalScreenCapture(std::function<GtkWindow*()> parent);
  ~PortalScreenCapture() override;
  PortalScreenCapture(const PortalScreenCapture&) = delete;
  PortalScreenCapture& operator=(const PortalScreenCapture&) = delete;

  std::optional<std::string> unavailableReason() override { return unavailable_; }
  void checkAvailability(std::function<void(std::optional<std::string>)> done) override;
  void presentPicker(PickerCallbacks callbacks) override;
  CaptureJob capture(const ScreenTarget& target) override;

  // Whether the desktop named in XDG_CURRENT_DESKTOP offers its own chooser.
  static bool desktopHasChooser(const std::string& currentDesktop);

  struct Request;

 private:
  std::function<GtkWindow*()> parent_;
  bool interactive_;
  std::optional<std::string> unavailable_;
  std::shared_ptr<Request> request_;
  // The picture the portal answered the last pick with, until it is taken.
  std::optional<std::string> picture_;
  // Answers that come after this object is gone find it gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The picture at `uri` (a file:// URI the portal answered with): opened once,
// no link followed, a regular file of bounded size; removed afterwards when
// it is this user's and lies in a temporary folder (the portal's, not the
// user's Pictures). Blocking. Throws LocalFileError.
EncodedPicture takePortalPicture(const std::string& uri);

}  // namespace bv
