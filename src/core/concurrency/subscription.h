/*
 * Move-only owner of one cancel callback, run when cancelled or destroyed.
 */
#pragma once

#include <functional>

namespace bv {

// Ends a subscription when destroyed (or cancelled). Move-only.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& other) noexcept;
  Subscription& operator=(Subscription&& other) noexcept;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { cancel(); }

  // Idempotent.
  void cancel();
  // False once cancelled or moved from, and for a default-made one or one given an empty function.
  bool active() const { return static_cast<bool>(cancel_); }

 private:
  std::function<void()> cancel_;
};

}  // namespace bv
