#pragma once

#include <functional>
#include <string>

namespace bv {

// The failure screen: the model's message, "Try again" (which stays pressed
// until the screen goes) and "Open in Browser". Main thread.
class FailureViewModel {
 public:
  static constexpr const char* kTitle = "Can't reach Brivanta";

  explicit FailureViewModel(std::function<void()> retry) : retry_(std::move(retry)) {}

  // A failure is shown anew: the button is ready again.
  void reset() { retrying_ = false; }
  bool retrying() const { return retrying_; }
  std::string primaryTitle() const { return retrying_ ? "Retrying…" : "Try again"; }
  bool primaryEnabled() const { return !retrying_; }
  // The button or Return: retries once.
  void pressPrimary();

 private:
  std::function<void()> retry_;
  bool retrying_ = false;
};

}  // namespace bv
