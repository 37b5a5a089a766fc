#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "api/identity/owner_confirming.h"
#include "api/records/input_request_records.h"
#include "bridge/app/transport.h"
#include "bridge/center/capture_runner.h"
#include "bridge/wire/capture_message.h"
#include "core/concurrency/background_work.h"
#include "core/concurrency/clock.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/run_then_deliver.h"
#include "core/settings/defaults.h"
#include "core/time/date.h"
#include "runner/waiting_reviews.h"

namespace bv {

// A browser capture waiting for the user's confirmation.
struct StagedCapture {
  std::string id;
  BridgeCaptureMessage message;
  Date receivedAt;
  bool operator==(const StagedCapture&) const = default;
};

// The app's intake of browser captures: it runs the bridge listener, keeps
// what arrives until the user confirms or discards it (two minutes at most),
// and hands a confirmed capture to the runner. Main thread, but for the
// capture handler; blocking work (owner confirmation, the server) runs on
// worker threads of its own.
class CaptureCenter : public std::enable_shared_from_this<CaptureCenter> {
 public:
  // A staged capture older than this has expired.
  static constexpr double kExpirySeconds = 120;
  static constexpr double kSweepSeconds = 5;

  struct Environment {
    MainQueue& queue;
    Clock& clock;
    Defaults& defaults;
    std::shared_ptr<const OwnerConfirming> owner;
    // The bridge's receiving end; throws BridgeError when it cannot be made.
    std::function<std::unique_ptr<BridgeTransport>()> makeTransport;
    // Tells the user that a capture waits (capture id, origin, title). Main
    // thread.
    std::function<void(const std::string&, const std::string&, const std::string&)> notifyStaged = {};
    // Takes back that notice once the capture is gone (confirmed, discarded,
    // expired, cleared). Main thread.
    std::function<void(const std::string&)> withdrawStaged = {};
    // Tells the user how a capture ended where no sheet shows it. Main thread.
    std::function<void(const std::string&)> notifyOutcome = {};
    // Brings the app forward. Main thread.
    std::function<void()> bringToFront = {};
    // Identifies a staged capture; a random UUID unless given.
    std::function<std::string()> newIdentifier = {};
  };

  static std::shared_ptr<CaptureCenter> create(std::shared_ptr<CaptureRunner> runner, Environment environment);
  ~CaptureCenter();
  CaptureCenter(const CaptureCenter&) = delete;
  CaptureCenter& operator=(const CaptureCenter&) = delete;

  // Published state.
  Observable<std::vector<StagedCapture>>& staged() { return staged_; }
  Observable<std::optional<StagedCapture>>& presented() { return presented_; }
  Observable<std::vector<InputRequestItem>>& targets() { return reviews_->list(); }
  // True when the last load of the targets failed.
  Observable<bool>& targetsLoadFailed() { return reviews_->loadFailed(); }
  Observable<std::optional<std::string>>& status() { return status_; }
  Observable<bool>& submitting() { return submitting_; }
  Observable<bool>& isListening() { return isListening_; }
  Observable<std::optional<std::string>>& confirmationNotice() { return confirmationNotice_; }

  // Opens the bridge listener; a failure leaves a status and lets a later
  // call try again.
  void start();
  // Reloads the targets on a worker thread.
  void loadTargets();
  // Forgets the targets (the workspace signed out); a load still under way
  // does not bring them back.
  void forgetTargets();
  void discard(const StagedCapture& capture);
  // Sends the chosen metrics (all when `selectedKeys` is absent) as evidence
  // for the target's weekly review. A confirmation under way makes another
  // do nothing.
  void confirm(const StagedCapture& capture, const InputRequestItem& target,
               std::optional<std::set<std::string>> selectedKeys);
  // Drops every staged capture and closes the sheet (sleep, lock, session switch).
  void clearAll();
  // Presents a staged capture again; false, and nothing changes, when it is gone.
  bool present(const std::string& id);
  // The sheet was dismissed; the capture stays staged.
  void dismissPresented();

 private:
  CaptureCenter(std::shared_ptr<CaptureRunner> runner, Environment environment);
  // The decision for one valid capture, on a bridge connection's thread;
  // staging follows on the main thread.
  static BridgeDecision decide(const BridgeCaptureMessage& message, const CaptureRunner& runner, MainQueue& queue,
                               const std::weak_ptr<CaptureCenter>& center);
  void stage(const BridgeCaptureMessage& message);
  // Replaces the staged list; the notices of captures that left it are
  // taken back.
  void setStaged(std::vector<StagedCapture> captures);
  void tell(const std::string& text);
  void updateSweepTimer();
  void dropExpired();
  double ageOf(const StagedCapture& capture);
  // Blocking work runs on the center's own threads.
  OffMainThread offMain();
  void proceed(const StagedCapture& capture, const InputRequestItem& target,
               const std::optional<std::set<std::string>>& selectedKeys);
  // `failure` is null when it was saved.
  void submitted(const StagedCapture& capture, const InputRequestItem& target, const std::exception_ptr& failure);

  const std::shared_ptr<CaptureRunner> runner_;
  Environment env_;
  std::unique_ptr<BridgeListener> listener_;
  std::shared_ptr<MainQueueHandle> sweep_;
  // A confirmation is between its first step and its end (owner prompt included).
  bool confirming_ = false;

  Observable<std::vector<StagedCapture>> staged_;
  Observable<std::optional<StagedCapture>> presented_;
  // The targets; the newest load's answer stands.
  std::shared_ptr<WaitingReviews> reviews_;
  Observable<std::optional<std::string>> status_;
  Observable<bool> submitting_;
  Observable<bool> isListening_;
  Observable<std::optional<std::string>> confirmationNotice_;
  // Last: stopped and joined before anything above goes.
  ThreadedBackgroundWork work_{"bv-capture"};
};

namespace capture_texts {
inline constexpr const char* kListenerFailedPrefix = "Chrome bridge unavailable: ";
inline constexpr const char* kNotPaired = "Pair this computer with a workspace before using Chrome captures.";
// The bridge's answer to the browser for the same case: short, lower case, no full stop.
inline constexpr const char* kNotPairedReason = "this computer is not paired with a workspace";
inline constexpr const char* kTargetsFailed =
    "Couldn't reach Brivanta to find the weekly review waiting for this evidence.";
inline constexpr const char* kExpiredWhileShown = "That capture expired. Click Use this tab in Chrome again.";
inline constexpr const char* kExpiredAtConfirmation = "That capture expired. Capture the tab again.";
inline constexpr const char* kNothingSelected = "Select at least one metric to save.";
// Followed by the failure's sentences (runner/failure_sentence.h).
inline constexpr const char* kNotSavedPrefix = "Metrics weren't saved. ";
// The remedy of a failure worth retrying once the capture is gone.
inline constexpr const char* kCaptureAgain = "Capture the tab again to retry.";
}  // namespace capture_texts

}  // namespace bv
