/*
 * Keeps the list of weekly reviews waiting for evidence. load runs the fetch off the main thread
 * through runThenDeliver, keyed on loads_, and the delivery on the main thread updates the list
 * and the failure flag together. forget drops what loads_ holds before clearing both observables.
 */
#include "runner/waiting_reviews.h"

#include <utility>

#include "core/concurrency/main_thread.h"

namespace bv {

std::shared_ptr<WaitingReviews> WaitingReviews::create(MainQueue& queue) {
  return std::shared_ptr<WaitingReviews>(new WaitingReviews(queue));
}

WaitingReviews::WaitingReviews(MainQueue& queue) : list_(queue, {}), loadFailed_(queue, false) {}

void WaitingReviews::load(const OffMainThread& where, Fetch fetch,
                          std::function<void(const std::exception_ptr&)> failed, std::function<void()> loaded) {
  assertOnMainThread();
  runThenDeliver(where, loads_, weak_from_this(), "loading the weekly reviews waiting for evidence", std::move(fetch),
                 [failed = std::move(failed), loaded = std::move(loaded)](WaitingReviews& self,
                                                                          Outcome<std::vector<InputRequestItem>> list) {
                   // The list and the flag are both set before either callback runs, so loaded and
                   // failed see the new state.
                   self.list_.set(list.ok() ? std::move(list.value()) : std::vector<InputRequestItem>{});
                   self.loadFailed_.set(!list.ok());
                   if (list.ok() && loaded) loaded();
                   if (!list.ok() && failed) failed(list.failure());
                 });
}

void WaitingReviews::forget() {
  assertOnMainThread();
  // Dropping the loads first keeps a load still under way from refilling the list cleared below.
  loads_.drop();
  list_.set({});
  loadFailed_.set(false);
}

}  // namespace bv
