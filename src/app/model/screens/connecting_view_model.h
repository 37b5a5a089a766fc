#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"

namespace bv {

// The connecting screen, shown while the app starts or finishes a browser
// sign-in. Ten seconds into a mode it offers a way out. Main thread.
class ConnectingViewModel : public std::enable_shared_from_this<ConnectingViewModel> {
 public:
  enum class Mode { launching, signingIn };
  enum class StepState { pending, active, done };
  struct Step {
    std::string title;
    StepState state;
    bool operator==(const Step&) const = default;
  };

  static constexpr double kSlowSeconds = 10;
  // The smallest share the progress bar shows, so that it never looks empty.
  static constexpr double kMinimumProgress = 0.04;

  static std::shared_ptr<ConnectingViewModel> create(MainQueue& queue);
  ~ConnectingViewModel();
  ConnectingViewModel(const ConnectingViewModel&) = delete;
  ConnectingViewModel& operator=(const ConnectingViewModel&) = delete;

  // The view is shown in `mode`: a new mode (or a first showing) starts the
  // ten seconds again; the same mode goes on counting.
  void show(Mode mode);
  // The view went away.
  void hide();
  bool slow() const { return slow_.get(); }
  // Set when `slow()` changes.
  Observable<bool>& slowChanges() { return slow_; }
  std::optional<Mode> mode() const { return mode_; }

  static std::string title(Mode mode);
  // The sign-in steps, only in mode signingIn.
  static std::vector<Step> steps(Mode mode, std::int64_t signInStep);
  // While the app waits for the keyring (`awaitingKeyring`, the server has
  // answered), the screen says so instead of speaking of the connection.
  static std::string statusLine(Mode mode, bool awaitingKeyring);
  static double progress(double loadProgress);
  // "Still connecting to " + the server's host (or "Brivanta") + "…"; or
  // what the keyring waits for.
  static std::string slowText(const std::string& serverOrigin, bool awaitingKeyring);
  // "Try again" reloads the page: no help while the keyring is asked.
  static bool offersRetry(bool awaitingKeyring) { return !awaitingKeyring; }

 private:
  explicit ConnectingViewModel(MainQueue& queue);

  MainQueue& queue_;
  std::optional<Mode> mode_;
  Observable<bool> slow_;
  std::shared_ptr<MainQueueHandle> timer_;
};

}  // namespace bv
