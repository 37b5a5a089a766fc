/*
 * Holds feature starts per start point until the runner marks that point reached, then runs them
 * in order. Starts asked for later go to the main queue. Pairing followers get each distinct
 * paired value once the session is read, fed by the stream that followPairing builds.
 */
#include "app/shell/start_schedule.h"

#include <utility>

#include "core/concurrency/main_thread.h"
#include "core/concurrency/observable_operators.h"

namespace bv {

void StartSchedule::at(StartPoint point, std::function<void()> start) {
  assertOnMainThread();
  if (reached_[index(point)]) {
    queue_.post(std::move(start));
    return;
  }
  waiting_[index(point)].push_back(std::move(start));
}

void StartSchedule::reached(StartPoint point) {
  assertOnMainThread();
  // exchange sets the flag and returns its old value, so a repeat call leaves here and the waiting
  // list runs once.
  if (std::exchange(reached_[index(point)], true)) return;
  // A start may ask for another at the same moment: that one is posted.
  for (auto& start : std::exchange(waiting_[index(point)], {})) start();
}

void StartSchedule::onPairing(std::function<void(bool paired)> follow) {
  assertOnMainThread();
  // A late follower gets the known value on the next queue turn, then every later change.
  if (paired_) queue_.post([follow, paired = *paired_] { follow(paired); });
  pairingFollowers_.push_back(std::move(follow));
}

void StartSchedule::followPairing(Observable<bool>& sessionRead, const Observable<bool>& paired) {
  pairing_.emplace(removeDuplicates(combineLatest(sessionRead, paired)));
  pairingChanges_ = pairing_->subscribe([this](const std::tuple<bool, bool>& pairing) {
    const auto [read, paired] = pairing;
    if (!read || paired_ == paired) return;
    paired_ = paired;
    for (const auto& follow : pairingFollowers_) follow(paired);
  });
}

}  // namespace bv
