#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/concurrency/background_work.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "evidence/local_evidence_center.h"
#include "evidence/rgb_image.h"

namespace bv {

// One window or one display the user picked.
struct ScreenTarget {
  enum class Kind { window, display };
  Kind kind = Kind::display;
  // The window's id, or the display's index.
  unsigned long id = 0;
  std::string title;
  bool operator==(const ScreenTarget&) const = default;
};

// The desktop's side of a screen capture: a picker of windows and displays,
// and one screenshot. Main thread.
class ScreenCapturePlatform {
 public:
  // Reads the target's pixels as they are when it runs, on a worker thread;
  // throws LocalFileError when there are none (the window went away), and
  // bv::Cancelled when stopped while it waits.
  using CaptureJob = std::function<ScreenShot(std::stop_token)>;
  struct PickerCallbacks {
    std::function<void(ScreenTarget)> picked;
    std::function<void()> cancelled;
    std::function<void(std::string)> failed;
    // The desktop's own chooser was cancelled or refused: the sentence says so.
    std::function<void(std::string)> declined;
  };
  virtual ~ScreenCapturePlatform() = default;
  // Why no capture can be taken here (no X11 display, no Screenshot
  // portal); none when it can, or while that is not known yet.
  virtual std::optional<std::string> unavailableReason() = 0;
  // Finds out whether a capture can be taken, without blocking; `done` runs
  // once on the main thread with the reason, as unavailableReason() then
  // has it.
  virtual void checkAvailability(std::function<void(std::optional<std::string>)> done) { done(unavailableReason()); }
  // Whether the user picks what is captured (a picker of the app's or the
  // desktop's); false where the desktop takes the whole screen at once.
  virtual bool picksTarget() const { return true; }
  // Shows the picker, or takes the whole screen where there is none; later
  // exactly one callback runs, on the main thread, once the picker is off
  // the screen.
  virtual void presentPicker(PickerCallbacks callbacks) = 0;
  // What the worker runs to take the screenshot; whatever it needs of the
  // toolkit is taken here. Never throws: a failure is the job's.
  virtual CaptureJob capture(const ScreenTarget& target) = 0;
  // The job of the last capture() has ended, read or not: what was set
  // aside for it (the app's own windows) comes back.
  virtual void captureEnded() {}
};

// Turns what a window or display shows into an item for review: the user
// picks, one screenshot is taken and its text recognised, each on a worker
// thread, parsed into rows and queued. Progress and failures are one status
// text for the tray; each capture's outcome is also listed in the review
// window. Main thread.
class ScreenCaptureCenter : public std::enable_shared_from_this<ScreenCaptureCenter> {
 public:
  using Recognizer = std::function<std::vector<std::string>(const ScreenShot&, std::stop_token)>;

  static std::shared_ptr<ScreenCaptureCenter> create(MainQueue& queue, ScreenCapturePlatform& platform,
                                                     Recognizer recognizer,
                                                     std::shared_ptr<LocalEvidenceCenter> center);

  Observable<std::optional<std::string>>& status() { return status_; }
  // Why no capture can be taken here, for the capture buttons to say before
  // they are pressed; none when it can.
  Observable<std::optional<std::string>>& unavailable() { return unavailable_; }
  bool picking() const { return picking_; }

  // Asks the platform whether a capture can be taken (unavailable()).
  void checkAvailability();

  // Starts a pick; never fails, reports through the status. A pick under
  // way makes it only clear the status.
  void begin();

 private:
  ScreenCaptureCenter(MainQueue& queue, ScreenCapturePlatform& platform, Recognizer recognizer,
                      std::shared_ptr<LocalEvidenceCenter> center);
  void didPick(const ScreenTarget& target);
  // The screenshot is listed and its text read.
  void recognize(ScreenShot shot);
  // The rows read from a capture: queued for review, or the capture says none were found.
  void read(std::uint64_t entry, std::vector<EvidenceField> rows);
  // The status and the capture's entry say why it ended without an item.
  void failed(std::optional<std::uint64_t> entry, const std::string& why);

  MainQueue& queue_;
  ScreenCapturePlatform& platform_;
  Recognizer recognizer_;
  std::shared_ptr<LocalEvidenceCenter> center_;
  bool picking_ = false;
  Observable<std::optional<std::string>> status_;
  Observable<std::optional<std::string>> unavailable_;
  // Last: stopped and joined before anything above goes.
  ThreadedBackgroundWork work_{"bv-screen"};
};

namespace screen_capture_texts {
inline constexpr const char* kPick = "Pick a window or display to capture.";
// Where the desktop offers no picker: the whole screen is taken.
inline constexpr const char* kTakingScreen = "Taking a screenshot of the whole screen\xE2\x80\xA6";
inline constexpr const char* kPickerFailed = "Couldn't open the content picker: ";
inline constexpr const char* kScreenshotFailed = "Couldn't take the screenshot: ";
inline constexpr const char* kReading = "Reading the selected region\xE2\x80\xA6";
inline constexpr const char* kNothingFound = "No readable metrics found in that region.";
inline constexpr const char* kNeedsPairing = "Pair this computer with a workspace to capture the screen.";
inline constexpr const char* kNeedsX11 = "Screen capture needs an X11 session.";
inline constexpr const char* kNeedsPortal =
    "Screen capture on Wayland needs the desktop\xE2\x80\x99s Screenshot portal (xdg-desktop-portal with the "
    "backend for this desktop, such as xdg-desktop-portal-gnome, -kde or -wlr), and it is not running.";
inline constexpr const char* kPortalDeclined = "The screenshot was cancelled or refused; nothing was captured.";
}  // namespace screen_capture_texts

}  // namespace bv
