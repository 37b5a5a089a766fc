/*
 * Decides on the main thread whether to hold the idle-sleep assertion. start installs a
 * power-change watch and a repeating timer that both call reevaluate. reevaluate samples power,
 * applies shouldHold, creates or releases the assertion through the platform functions, and
 * publishes the held flag and the status line. setMode persists a changed mode and re-evaluates;
 * stop removes both triggers and releases any assertion.
 */
#include "runner/keep_awake_controller.h"

#include <stdexcept>

#include "core/concurrency/main_thread.h"
#include "core/log/log.h"
#include "core/text/number_text.h"
#include "runner/keep_awake_rules.h"
#include "runner/keep_awake_setting.h"

namespace bv {

KeepAwakeController::KeepAwakeController(MainQueue& queue, Defaults& defaults, Platform platform,
                                         double recheckInterval)
    : queue_(queue),
      defaults_(defaults),
      platform_(std::move(platform)),
      recheckInterval_(recheckInterval),
      mode_(queue, storedKeepAwakeMode(defaults)),
      assertionHeld_(queue, false),
      statusLine_(queue, std::string()) {
  // Checked up front because reevaluate and stop call these without testing them; only the
  // power-change watch may be missing.
  if (!platform_.samplePower || !platform_.createAssertion || !platform_.releaseAssertion) {
    throw std::invalid_argument("KeepAwakeController needs a power sampler and assertion functions");
  }
  // Written as a negation so NaN is rejected along with zero and negatives.
  if (!(recheckInterval > 0)) throw std::invalid_argument("KeepAwakeController: the recheck interval must be positive");
}

KeepAwakeController::~KeepAwakeController() { stop(); }

void KeepAwakeController::start() {
  assertOnMainThread();
  if (started_) return;
  started_ = true;
  // Both are ended by stop(), which the destructor runs, so `this` stays valid
  // for every call they make.
  if (platform_.watchPowerChanges) powerWatch_ = platform_.watchPowerChanges([this] { reevaluate(); });
  recheckTimer_ = queue_.every(recheckInterval_, [this] { reevaluate(); });
  reevaluate();
}

void KeepAwakeController::stop() {
  assertOnMainThread();
  // Cleared first, so a reevaluate that still runs afterwards decides not to hold.
  started_ = false;
  powerWatch_.cancel();
  if (recheckTimer_) {
    recheckTimer_->cancel();
    recheckTimer_.reset();
  }
  if (assertionID_ != 0) {
    platform_.releaseAssertion(assertionID_);
    assertionID_ = 0;
  }
  assertionHeld_.set(false);
}

void KeepAwakeController::reevaluate() {
  assertOnMainThread();
  const DevicePowerState power = platform_.samplePower();
  const KeepAwakeMode mode = mode_.get();
  // A stopped controller holds nothing, whoever asks it to re-evaluate.
  const bool hold = started_ && shouldHold(mode, runnerActive_, power);
  if (hold && assertionID_ == 0) {
    // A refusal leaves the id at 0, so the next evaluation asks again.
    assertionID_ = platform_.createAssertion(kAssertionName);
    if (assertionID_ == 0 && !refusalLogged_) {
      log::warning(log::domain::runner, "the system refused to keep this machine awake; asking again at every check (" +
                                            text::shortestDecimal(recheckInterval_) + " s) and power change");
    }
    // The warning goes out on the first refusal only; a grant clears the flag, so a later run of
    // refusals is logged once more.
    refusalLogged_ = assertionID_ == 0;
  } else if (!hold && assertionID_ != 0) {
    platform_.releaseAssertion(assertionID_);
    assertionID_ = 0;
  }
  assertionHeld_.set(assertionID_ != 0);
  statusLine_.set(keepAwakeStatusLine(mode, runnerActive_, power, assertionID_ != 0));

  // Only mode and power readings are compared, so a change of runner activity alone never fires
  // the callback; the first evaluation fires it, because the stored signature starts empty and a
  // signature never is.
  std::string signature = powerSignature(mode, power);
  if (signature != lastSignature_) {
    lastSignature_ = std::move(signature);
    if (onPowerRelevantChange_) onPowerRelevantChange_();
  }
}

void KeepAwakeController::setMode(KeepAwakeMode mode) {
  assertOnMainThread();
  // Setting the current mode again returns early, so nothing is stored and no evaluation runs.
  if (mode == mode_.get()) return;
  mode_.set(mode);
  storeKeepAwakeMode(defaults_, mode);
  reevaluate();
}

}  // namespace bv
