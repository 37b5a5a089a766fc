/*
 * Drives the connecting screen. show and hide manage one main-queue timer that sets the slow flag
 * when it fires; every other method is a static mapping from inputs to the screen's text, steps
 * and progress. The timer captures weak_from_this, so show needs an object made by create. A new
 * mode, or hide, cancels the timer and clears the flag.
 */
#include "app/model/screens/connecting_view_model.h"

#include <algorithm>

#include "app/model/web/web_address.h"

namespace bv {

ConnectingViewModel::ConnectingViewModel(MainQueue& queue) : queue_(queue), slow_(queue, false) {}

std::shared_ptr<ConnectingViewModel> ConnectingViewModel::create(MainQueue& queue) {
  return std::shared_ptr<ConnectingViewModel>(new ConnectingViewModel(queue));
}

ConnectingViewModel::~ConnectingViewModel() {
  if (timer_) timer_->cancel();
}

void ConnectingViewModel::show(Mode mode) {
  // The same mode with a timer still held keeps counting, even after the timer has fired, so a
  // slow screen stays slow. A new mode, or a show after hide dropped the timer, starts again.
  if (mode_ == mode && timer_) return;
  mode_ = mode;
  if (timer_) timer_->cancel();
  // Slow is set only when it is actually true, so an already false flag is not set again.
  if (slow_.get()) slow_.set(false);
  // The callback holds the model weakly, so a timer that fires after the model is gone does
  // nothing.
  timer_ = queue_.postAfter(kSlowSeconds, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->slow_.set(true);
  });
}

void ConnectingViewModel::hide() {
  if (timer_) timer_->cancel();
  timer_.reset();
  mode_.reset();
  if (slow_.get()) slow_.set(false);
}

std::string ConnectingViewModel::title(Mode mode) {
  return mode == Mode::signingIn ? "Signing you in" : "Opening Brivanta";
}

std::vector<ConnectingViewModel::Step> ConnectingViewModel::steps(Mode mode, std::int64_t signInStep) {
  if (mode != Mode::signingIn) return {};
  // Example: signInStep 1 leaves the second step active and the third pending; at 2 or more the
  // second is done and the third active.
  return {
      {"Signed in with your browser", StepState::done},
      {"Securing this app's own session", signInStep < 2 ? StepState::active : StepState::done},
      {"Opening your workspace", signInStep <= 1 ? StepState::pending : StepState::active},
  };
}

std::string ConnectingViewModel::statusLine(Mode mode, bool awaitingKeyring) {
  if (awaitingKeyring) return "Waiting for your keyring…";
  return mode == Mode::signingIn ? "Loading your workspace…" : "Connecting to Brivanta…";
}

double ConnectingViewModel::progress(double loadProgress) {
  // The negated test also sends NaN, which fails every comparison, to the minimum. For example,
  // 0.01 gives 0.04 and 1.5 gives 1.0.
  if (!(loadProgress >= kMinimumProgress)) return kMinimumProgress;
  return std::min(loadProgress, 1.0);
}

std::string ConnectingViewModel::slowText(const std::string& serverOrigin, bool awaitingKeyring) {
  if (awaitingKeyring) return "Brivanta keeps this computer’s pairing in your keyring. Unlock it when asked to go on.";
  const auto address = readWebAddress(serverOrigin);
  // Falls back to the product name when the origin can't be read, has no host, or has an empty
  // host.
  const std::string host = address && address->host && !address->host->empty() ? *address->host : "Brivanta";
  return "Still connecting to " + host + "…";
}

}  // namespace bv
