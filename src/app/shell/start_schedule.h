#pragma once

#include <array>
#include <functional>
#include <optional>
#include <tuple>
#include <vector>

#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/subscription.h"

namespace bv {

// The moments of the app's start a feature may start at, in the order they
// come: at launch, once the main window's first frame is drawn (what the
// window does not need waits for it), and once the main window is on screen
// (what opens a window of its own: its parent is mapped first).
enum class StartPoint { launch, firstFrame, mainWindowShown };

// When each feature starts, as its assembly declares it. A start asked for
// after its moment came runs on the next turn of the main queue. Main
// thread.
class StartSchedule {
 public:
  explicit StartSchedule(MainQueue& queue) : queue_(queue) {}
  StartSchedule(const StartSchedule&) = delete;
  StartSchedule& operator=(const StartSchedule&) = delete;

  void at(StartPoint point, std::function<void()> start);
  // Runs every start waiting for `point`, once; a second time does nothing.
  void reached(StartPoint point);
  bool hasReached(StartPoint point) const { return reached_[index(point)]; }

  // Calls `follow` once the saved session has been read, with whether this
  // computer is paired, and again at each change of that.
  void onPairing(std::function<void(bool paired)> follow);
  // The runner's: whether the saved session was read, whether it is paired.
  void followPairing(Observable<bool>& sessionRead, const Observable<bool>& paired);

 private:
  static std::size_t index(StartPoint point) { return static_cast<std::size_t>(point); }

  MainQueue& queue_;
  std::array<std::vector<std::function<void()>>, 3> waiting_;
  std::array<bool, 3> reached_{};
  std::vector<std::function<void(bool)>> pairingFollowers_;
  // Known once the session is read.
  std::optional<bool> paired_;
  std::optional<Observable<std::tuple<bool, bool>>> pairing_;
  Subscription pairingChanges_;
};

}  // namespace bv
