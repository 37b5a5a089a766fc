/*
 * Holds one cancel function that runs at most once: a move hands it over and leaves the source
 * empty, and move-assignment first cancels what the target held.
 */
#include "core/concurrency/subscription.h"

#include <utility>

namespace bv {

Subscription::Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    cancel();
    cancel_ = std::exchange(other.cancel_, nullptr);
  }
  return *this;
}

void Subscription::cancel() {
  if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
}

}  // namespace bv
