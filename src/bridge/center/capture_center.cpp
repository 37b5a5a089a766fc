#include "bridge/center/capture_center.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "api/identity/owner_confirmation.h"
#include "bridge/center/tab_capture.h"
#include "core/concurrency/cancelled.h"
#include "core/concurrency/main_thread.h"
#include "core/concurrency/run_then_deliver.h"
#include "core/crypto/uuid.h"
#include "core/log/log.h"
#include "runner/failure_sentence.h"

namespace bv {

std::shared_ptr<CaptureCenter> CaptureCenter::create(std::shared_ptr<CaptureRunner> runner, Environment environment) {
  return std::shared_ptr<CaptureCenter>(new CaptureCenter(std::move(runner), std::move(environment)));
}

CaptureCenter::CaptureCenter(std::shared_ptr<CaptureRunner> runner, Environment environment)
    : runner_(std::move(runner)),
      env_(std::move(environment)),
      staged_(env_.queue, {}),
      presented_(env_.queue, std::nullopt),
      reviews_(WaitingReviews::create(env_.queue)),
      status_(env_.queue, std::nullopt),
      submitting_(env_.queue, false),
      isListening_(env_.queue, false),
      confirmationNotice_(env_.queue, std::nullopt) {
  if (!env_.newIdentifier) env_.newIdentifier = [] { return uuidV4(); };
}

CaptureCenter::~CaptureCenter() {
  if (sweep_) sweep_->cancel();
  // Connections under way finish first; their handlers only post to the main queue.
  if (listener_) listener_->stop();
}

void CaptureCenter::start() {
  assertOnMainThread();
  if (listener_) return;
  try {
    auto listener = std::make_unique<BridgeListener>(env_.makeTransport());
    // The handler never holds the center: its last reference must not go on
    // a connection's thread, where stopping the listener would wait for itself.
    listener->start([weak = weak_from_this(), runner = runner_, &queue = env_.queue](
                        const BridgeCaptureMessage& message) { return decide(message, *runner, queue, weak); });
    listener_ = std::move(listener);
    isListening_.set(true);
    status_.set(std::nullopt);
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& error) {
    log::warning(log::domain::bridge, std::string("the Chrome bridge did not start (") + error.what() +
                                          "); Chrome captures are unavailable until the app starts again");
    isListening_.set(false);
    status_.set(std::string(capture_texts::kListenerFailedPrefix) + error.what());
  }
}

BridgeDecision CaptureCenter::decide(const BridgeCaptureMessage& message, const CaptureRunner& runner, MainQueue& queue,
                                     const std::weak_ptr<CaptureCenter>& center) {
  // Not paired: nothing could ever be saved, so the browser is told at once
  // instead of hearing that the capture waits.
  if (!runner.isPaired()) {
    queue.post([center] {
      if (auto self = center.lock()) self->status_.set(capture_texts::kNotPaired);
    });
    return BridgeDecision::rejected(capture_texts::kNotPairedReason);
  }
  queue.post([center, message] {
    if (auto self = center.lock()) self->stage(message);
  });
  return BridgeDecision::queuedForConfirmation();
}

void CaptureCenter::stage(const BridgeCaptureMessage& message) {
  if (!runner_->isPaired()) {
    // Unpaired between the answer and this task: the capture is dropped.
    log::info(log::domain::bridge, "a browser capture was dropped: this computer is no longer paired");
    status_.set(capture_texts::kNotPaired);
    return;
  }
  StagedCapture capture{env_.newIdentifier(), message, env_.clock.now()};
  auto captures = staged_.get();
  captures.push_back(capture);
  setStaged(std::move(captures));
  presented_.set(capture);
  if (env_.notifyStaged) env_.notifyStaged(capture.id, message.page.origin, message.page.title);
  if (env_.bringToFront) env_.bringToFront();
  loadTargets();
}

void CaptureCenter::setStaged(std::vector<StagedCapture> captures) {
  const auto before = staged_.get();
  staged_.set(std::move(captures));
  updateSweepTimer();
  if (!env_.withdrawStaged) return;
  for (const auto& gone : before) {
    const auto& now = staged_.get();
    if (std::none_of(now.begin(), now.end(), [&](const StagedCapture& c) { return c.id == gone.id; })) {
      env_.withdrawStaged(gone.id);
    }
  }
}

void CaptureCenter::tell(const std::string& text) {
  status_.set(text);
  if (env_.notifyOutcome) env_.notifyOutcome(text);
}

void CaptureCenter::updateSweepTimer() {
  const bool empty = staged_.get().empty();
  if (!empty && !sweep_) {
    sweep_ = env_.queue.every(kSweepSeconds, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->dropExpired();
    });
  } else if (empty && sweep_) {
    sweep_->cancel();
    sweep_.reset();
  }
}

OffMainThread CaptureCenter::offMain() { return {work_, env_.queue, log::domain::bridge}; }

double CaptureCenter::ageOf(const StagedCapture& capture) {
  return std::chrono::duration<double>(env_.clock.now() - capture.receivedAt).count();
}

void CaptureCenter::dropExpired() {
  auto captures = staged_.get();
  const auto before = captures.size();
  std::erase_if(captures, [this](const StagedCapture& capture) { return ageOf(capture) > kExpirySeconds; });
  const bool expired = captures.size() != before;
  if (expired) setStaged(std::move(captures));
  const auto shown = presented_.get();
  const bool shownExpired = shown && ageOf(*shown) > kExpirySeconds;
  if (shownExpired) presented_.set(std::nullopt);
  // Said once a sweep, whether the sheet showed the capture or not: either
  // way it is gone without the user having done anything.
  if (expired || shownExpired) tell(capture_texts::kExpiredWhileShown);
}

void CaptureCenter::loadTargets() {
  assertOnMainThread();
  // A failed load lists none and says so.
  reviews_->load(
      offMain(), [runner = runner_](std::stop_token stop) { return runner->inputRequests(stop); },
      [weak = weak_from_this()](const std::exception_ptr&) {
        if (auto self = weak.lock()) self->status_.set(capture_texts::kTargetsFailed);
      });
}

void CaptureCenter::forgetTargets() {
  assertOnMainThread();
  reviews_->forget();
}

void CaptureCenter::discard(const StagedCapture& capture) {
  assertOnMainThread();
  auto captures = staged_.get();
  const auto before = captures.size();
  std::erase_if(captures, [&](const StagedCapture& c) { return c.id == capture.id; });
  if (captures.size() != before) setStaged(std::move(captures));
  if (const auto shown = presented_.get(); shown && shown->id == capture.id) presented_.set(std::nullopt);
  confirmationNotice_.set(std::nullopt);
}

void CaptureCenter::clearAll() {
  assertOnMainThread();
  setStaged({});
  presented_.set(std::nullopt);
}

bool CaptureCenter::present(const std::string& id) {
  assertOnMainThread();
  for (const auto& capture : staged_.get()) {
    if (capture.id == id) {
      presented_.set(capture);
      return true;
    }
  }
  return false;
}

void CaptureCenter::dismissPresented() {
  assertOnMainThread();
  presented_.set(std::nullopt);
}

void CaptureCenter::confirm(const StagedCapture& capture, const InputRequestItem& target,
                            std::optional<std::set<std::string>> selectedKeys) {
  assertOnMainThread();
  // A second press while the owner is asked or the server answers would send twice.
  if (confirming_) return;
  if (ageOf(capture) > kExpirySeconds) {
    discard(capture);
    tell(capture_texts::kExpiredAtConfirmation);
    return;
  }
  confirmationNotice_.set(std::nullopt);
  if (!requiresOwnerConfirmation(env_.defaults)) {
    proceed(capture, target, selectedKeys);
    return;
  }
  confirming_ = true;
  runThenDeliver(
      offMain(), weak_from_this(), "asking for the owner before saving a browser capture",
      [owner = env_.owner](std::stop_token stop) { return owner && owner->verify(kOwnerConfirmationReason, stop); },
      [capture, target, selectedKeys = std::move(selectedKeys)](CaptureCenter& self, Outcome<bool> confirmed) {
        self.confirming_ = false;
        // A failed prompt counts as a refusal: the capture is not sent.
        if (!confirmed.ok() || !confirmed.value()) {
          self.confirmationNotice_.set(kOwnerConfirmationNeededText);
          return;
        }
        self.proceed(capture, target, selectedKeys);
      });
}

void CaptureCenter::proceed(const StagedCapture& capture, const InputRequestItem& target,
                            const std::optional<std::set<std::string>>& selectedKeys) {
  submitting_.set(true);
  std::vector<BridgeMetric> chosen;
  for (const auto& metric : capture.message.fields) {
    if (!selectedKeys || selectedKeys->contains(metric.key)) chosen.push_back(metric);
  }
  if (chosen.empty()) {
    confirmationNotice_.set(capture_texts::kNothingSelected);
    submitting_.set(false);
    return;
  }
  confirming_ = true;
  ConfirmedCapture confirmed = confirmedTabCapture(capture.message, target.runId, target.inputRequestId, chosen);
  runThenDeliver(
      offMain(), weak_from_this(), "saving a browser capture",
      [runner = runner_, confirmed = std::move(confirmed)](std::stop_token stop) { runner->submit(confirmed, stop); },
      [capture, target](CaptureCenter& self, Outcome<void> outcome) {
        // The user is told and may try again while the sheet shows it.
        self.submitted(capture, target, outcome.failure());
      });
}

void CaptureCenter::submitted(const StagedCapture& capture, const InputRequestItem& target,
                              const std::exception_ptr& failure) {
  confirming_ = false;
  const auto shown = presented_.get();
  const bool sheetShowsIt = shown && shown->id == capture.id;
  auto sentence = failure ? std::optional(failureSentence(failure, "the capture")) : std::nullopt;
  if (sentence && sheetShowsIt) {
    // The sheet stays with the failure; the same button tries again while
    // the capture has not expired.
    confirmationNotice_.set(capture_texts::kNotSavedPrefix + sentence->text());
    submitting_.set(false);
    return;
  }
  discard(capture);
  std::string text = "Metrics saved to " + target.runTitle + ".";
  if (sentence) {
    // The capture is gone: trying again means capturing the tab again.
    if (sentence->retry) sentence->remedy = capture_texts::kCaptureAgain;
    text = capture_texts::kNotSavedPrefix + sentence->text();
  }
  // A failure with the sheet open stayed in it (above); a save closes the
  // sheet, and the user is told where it went wherever they look.
  tell(text);
  submitting_.set(false);
}

}  // namespace bv
