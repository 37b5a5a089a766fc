#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "api/client/server_answers.h"
#include "api/client/server_return_wait.h"
#include "api/identity/owner_confirmation.h"
#include "api/records/input_request_records.h"
#include "core/concurrency/background_work.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/run_then_deliver.h"
#include "core/concurrency/subscription.h"
#include "core/settings/defaults.h"
#include "evidence/evidence_metrics.h"
#include "evidence/evidence_review_model.h"
#include "evidence/evidence_review_store.h"
#include "evidence/file_outcomes.h"
#include "evidence/local_evidence_item.h"
#include "numbers/user_decimal_mark.h"
#include "runner/waiting_reviews.h"

namespace bv {

// What the review queue needs of the runner: the weekly reviews waiting for
// evidence, and the submission. Both block; they run on worker threads and
// throw on failure.
class EvidenceRunner {
 public:
  virtual ~EvidenceRunner() = default;
  virtual std::vector<InputRequestItem> inputRequests(std::stop_token stop) = 0;
  // `beforeCommit` hears the run and idempotency key of the commit that
  // carries the metrics before it leaves; until then nothing has left.
  virtual void submit(const ReviewedLocalEvidence& evidence, const InputRequestItem& target, std::stop_token stop,
                      const CommitNote& beforeCommit) = 0;
  // Whether the server holds the receipt of the commit `receiptKey` of run
  // `runId`; throws when it can't tell.
  virtual bool receiptExists(const std::string& runId, const std::string& receiptKey, std::stop_token stop) = 0;
};

// The review window as the queue drives it.
class EvidenceReviewWindow {
 public:
  virtual ~EvidenceReviewWindow() = default;
  // Shows the window and brings it forward with the keyboard: the user
  // asked for it here (a menu, an action, a drop, a capture).
  virtual void show() = 0;
  // Shows the window without taking the keyboard from a window of the app
  // the user works in, nor covering a panel they opened: it came back by
  // itself (what waited since the last quit).
  virtual void showWithoutFocus() = 0;
  // Shows the window for a file the user handed in in another program,
  // without ever taking the keyboard: where the desktop would give it the
  // keyboard as it maps, it stays off the screen until the user opens it.
  virtual void showForWorkElsewhere() = 0;
  virtual void close() = 0;
  // Whether it is the desktop's active window: the user looks at it.
  virtual bool isActive() const = 0;
};

// The one queue every piece of local evidence passes before it leaves this
// computer: items wait here, are shown one at a time in the review window,
// and only a confirmed item is submitted. The same window lists what became
// of every file and capture handed in, until the user dismisses it; it is
// shown while an item waits or an entry is under way or failed. Main thread;
// blocking work (owner confirmation, the server) runs on worker threads of
// its own.
class LocalEvidenceCenter : public std::enable_shared_from_this<LocalEvidenceCenter> {
 public:
  using WindowFactory = std::function<std::unique_ptr<EvidenceReviewWindow>(LocalEvidenceCenter&)>;

  // `decimal` is the convention the user writes numbers in, which the
  // review reads typed values in.
  static std::shared_ptr<LocalEvidenceCenter> create(MainQueue& queue, Defaults& defaults,
                                                     std::shared_ptr<const OwnerConfirming> owner,
                                                     metric_number::DecimalMark decimal = userDecimalMark());

  metric_number::DecimalMark decimalMark() const { return decimal_; }

  // Items waiting, oldest first; the presented one stays until confirmed or discarded.
  Observable<std::vector<LocalEvidenceItem>>& queue() { return queue_; }
  Observable<std::optional<LocalEvidenceItem>>& presented() { return presented_; }
  Observable<std::vector<InputRequestItem>>& targets() { return reviews_->list(); }
  // Where the list of targets stands: loading, loaded, failed, or not to be
  // had (no session, not paired).
  Observable<WaitingRunsState>& waitingRunsState() { return waitingRunsState_; }
  Observable<bool>& submitting() { return submitting_; }
  // A notice about the presented item, shown in red in the review window.
  Observable<std::optional<std::string>>& reviewNotice() { return reviewNotice_; }
  // The line under the review of `item`: what of it has left this computer.
  // None for an item whose send was noted before the last quit: its notice
  // says it was sent, and nothing here says otherwise. Main thread.
  std::optional<std::string> sentLine(const LocalEvidenceItem& item) const;
  // The outcome of the last submission, for the tray panel's status block.
  Observable<std::optional<std::string>>& status() { return status_; }
  // What the kept list of items waiting for review could not read and
  // where it keeps it, for the review window; it stays for the session.
  Observable<std::optional<std::string>>& keptNotice() { return keptNotice_; }
  // While the kept list is known to hold items that can't be taken up yet
  // (a start on a full disk): what the review says in place of "Nothing
  // waiting for review."; none once they are back.
  Observable<std::optional<std::string>>& waitingNotShown() { return waitingNotShown_; }
  // What became of each file and capture handed in.
  FileOutcomes& outcomes() { return outcomes_; }

  // Set once by the app; absent before that.
  void setRunner(std::shared_ptr<EvidenceRunner> runner) { runner_ = std::move(runner); }
  // Once the window can be made; a showing asked for before happens then.
  void setWindowFactory(WindowFactory factory);
  // Where failures go while no window is shown; none in tests that do not ask.
  void setNotifier(std::shared_ptr<OutcomeNotifying> notifier) { notifier_ = std::move(notifier); }
  // Keeps what waits for review in `store` from now on, what is handed in
  // before the restore too. Once, before anything is handed in.
  void keepIn(std::shared_ptr<EvidenceReviewStore> store);
  // Brings back what `store` kept (before anything queued meanwhile), after
  // keepIn(store) when that was not called. Once, at start.
  void restore(std::shared_ptr<EvidenceReviewStore> store);
  // What the store kept has been brought back.
  bool restored() const { return restored_; }

  void enqueue(LocalEvidenceItem item);
  // An item with these contents waits for review.
  bool waitsForReview(const std::string& contentHash) const;
  // The user edited the rows of the item `itemId` in the review; they are
  // kept with it (also across a restart).
  void keepEdits(const std::string& itemId, std::vector<EvidenceField> rows);
  // Discards the item `itemId` while it is the one presented; nothing while
  // it is being sent.
  void discard(const std::string& itemId);
  // Submits the item `itemId` with the user's rows for that weekly review,
  // while it is the one presented; reports through reviewNotice and status.
  // A confirmation under way makes another do nothing.
  void confirm(const std::string& itemId, std::vector<EvidenceField> fields, InputRequestItem target);

  // The app says whether the weekly reviews waiting for evidence can be
  // loaded: its saved session has been read and this computer is paired. It
  // calls this at start once the session is read, and again whenever either
  // changes. True loads them (again); false lists none. Until the first
  // call they count as loading, and nothing is asked of the server.
  void setWaitingRunsAvailable(bool available);
  // Loads the weekly reviews waiting for evidence again, when they can be
  // loaded (a review comes up).
  void reloadWaitingRuns();
  // The review came forward (shown again, or its window became the active
  // one): a list that failed to load is asked for again at once.
  void cameForward();
  // The server answered another request: a list that failed to load and
  // waits for its next try is asked for again at once, and so is whether a
  // send that may have landed did.
  void serverIsBack();
  // Calls serverIsBack() when `answers` hears the server back after a load
  // that could not reach it, not sooner than the first retry's wait after it.
  void followServer(ServerAnswers& answers);

  // While an item waits, a list that failed to load is asked for again on
  // its own after this wait, doubled after each failure up to the last.
  static constexpr double kFirstRetrySeconds = 5;
  static constexpr double kLastRetrySeconds = 300;

  // Where the user handed a file in: in the app (a drop, a capture), or in
  // another program (`brivanta FILE` from a script or a file manager), where
  // they may well type on.
  enum class HandedIn { here, elsewhere };

  // A file or capture was handed in: it is listed and the window shows,
  // without the keyboard for one handed in elsewhere. Its entry's id.
  std::uint64_t handIn(FileOutcome::Source source, std::string name, FileOutcome::State state,
                       HandedIn where = HandedIn::here);
  // It ended without an item: the entry says why, the window shows it, and
  // where no window of the app was shown, a notification says it too.
  void outcomeFailed(std::uint64_t id, std::string why);
  // It was read into this item, queued for review; `note` is what the user
  // should know of it.
  void outcomeRead(std::uint64_t id, LocalEvidenceItem item, std::string note = {});
  // The same content (`contentHash`) already waits for review: the entry of
  // the item that waits says it was handed in again, and this one goes.
  void outcomeAlreadyWaiting(std::uint64_t id, const std::string& contentHash);
  // The user dismissed a finished entry, or all of them.
  void dismissOutcome(std::uint64_t id);
  void dismissFinishedOutcomes();
  // Shows the review window, made when there is none, and brings it forward.
  void showWindow();

 private:
  LocalEvidenceCenter(MainQueue& queue, Defaults& defaults, std::shared_ptr<const OwnerConfirming> owner,
                      metric_number::DecimalMark decimal);
  // How the window shows: brought forward, beside what the user works in
  // (back by itself), or without the keyboard for work done elsewhere.
  enum class WindowShowing { forward, quietly, forWorkElsewhere };
  void advance(WindowShowing how = WindowShowing::forward);
  void openWindow(WindowShowing how);
  // Queues `item`; `once`: a file newly handed in, kept once whatever copy
  // of the app it was handed to.
  void enqueue(LocalEvidenceItem item, bool once, WindowShowing how = WindowShowing::forward);
  // How the window shows for the entry `id`, which was handed in where it says.
  WindowShowing showingFor(std::uint64_t id) const;
  // Says by notification that `text` waits in a review the user doesn't see.
  void tellUnseen(const std::string& text);
  // Another running copy shows the same content: the item goes.
  void itemWaitsElsewhere(const std::string& itemId);
  // Closes the window when nothing is presented and no entry needs it; the
  // entries the user ended go with it.
  void closeWhenIdle();
  void submit(const LocalEvidenceItem& item, std::vector<EvidenceField> fields, InputRequestItem target);
  // The store keeps the item as the queue holds it now, or lets it go.
  void keepInStore(const LocalEvidenceItem& item, bool once = false);
  void dropFromStore(const std::string& itemId);
  // The kept items are back: before anything handed in since the start,
  // after an item already shown.
  void bringBack(std::vector<WaitingEvidence> kept);
  // Loads what the store kept; again after a wait while the disk refuses.
  void loadKept();
  // The store's trouble on the status line, until what it named is saved
  // (`shown` keeps what it said).
  void showStoreTrouble(std::optional<std::string>& shown, const std::string& text);
  void clearStoreTrouble(std::optional<std::string>& shown);
  // After a save, the rows that stayed behind wait on as an item of their own.
  void keepLeftBehind(const std::string& itemId, const std::vector<EvidenceField>& fields,
                      const InputRequestItem& target, const std::string& saved);
  // The send of `itemId` could not be noted on disk: nothing left, and the
  // review says `why`.
  void sendWaits(const std::string& itemId, const std::string& why);
  void submitted(const std::string& itemId, std::vector<EvidenceField> fields, const InputRequestItem& target,
                 std::optional<std::string> failure, const std::vector<std::string>& leftBehind);
  // The send of `itemId` may have landed: its note stays, the review says
  // so, and the receipt is asked for until the server says.
  void mayHaveLanded(const std::string& itemId, EvidenceSending sending);
  // Asks the server for the receipts of the sends that may have landed.
  void settleUnknownSends();
  // The server said whether the send of `itemId` landed.
  void unknownSendSettled(const std::string& itemId, bool landed);
  // Blocking work runs on the center's own threads.
  OffMainThread offMain();
  // Starts the load of the waiting runs asked for in this turn.
  void startWaitingRunsLoad();
  // How the newest load of the waiting runs ended.
  // `failure`: of a failed load.
  void waitingRunsLoaded(WaitingRunsState state, const std::exception_ptr& failure = nullptr);
  void stopRetrying();

  MainQueue& mainQueue_;
  Defaults& defaults_;
  std::shared_ptr<const OwnerConfirming> owner_;
  const metric_number::DecimalMark decimal_;
  std::shared_ptr<EvidenceRunner> runner_;
  WindowFactory windowFactory_;
  std::unique_ptr<EvidenceReviewWindow> window_;
  // The window was to show before it could be made.
  std::optional<WindowShowing> pendingShow_;
  std::shared_ptr<OutcomeNotifying> notifier_;
  // The entries handed in elsewhere, until each has its outcome.
  std::set<std::uint64_t> handedInElsewhere_;
  std::shared_ptr<EvidenceReviewStore> store_;
  // Its write failures and what it moved aside reach the tray's line.
  Subscription storeFailures_;
  Subscription storeMovedAside_;
  // The store's list has been read and brought back.
  bool restored_ = false;
  // A load the disk refused is tried again after this wait, doubled each time.
  std::shared_ptr<MainQueueHandle> loadRetry_;
  double loadRetryWait_ = KeptList::kFirstRetrySeconds;
  // The store's failed write and refused load, as the status line said them.
  std::optional<std::string> writeTrouble_;
  std::optional<std::string> loadTrouble_;
  // Items whose send was noted before the last quit: the send, and what the
  // review says of it.
  struct SentBefore {
    EvidenceSending sending;
    std::string notice;
  };
  std::map<std::string, SentBefore> sentBefore_;
  // Items whose send may have landed, by id: the send with its receipt key.
  std::map<std::string, EvidenceSending> unknownSends_;
  // Lookups of those receipts under way, and the next try after one failed.
  bool settling_ = false;
  // The server answered while one was under way.
  bool settleAgain_ = false;
  std::shared_ptr<MainQueueHandle> settleRetry_;
  double settleWait_ = kFirstRetrySeconds;
  bool confirming_ = false;
  // The item and the rows last named as staying behind.
  std::pair<std::string, std::vector<std::string>> leftBehindShown_;
  // The weekly reviews each file's content was saved to in this session,
  // and the item and review last told so.
  std::map<std::string, std::set<std::string>> savedTo_;
  std::pair<std::string, std::string> alreadySavedShown_;

  Observable<std::vector<LocalEvidenceItem>> queue_;
  Observable<std::optional<LocalEvidenceItem>> presented_;
  // The targets; the newest load's list stands.
  std::shared_ptr<WaitingReviews> reviews_;
  // None until the app first says.
  std::optional<bool> runsAvailable_;
  // A load of them is asked for, to start on the next turn.
  bool loadAsked_ = false;
  Observable<WaitingRunsState> waitingRunsState_;
  // The next try after a failed load, and the wait before the one after it.
  std::shared_ptr<MainQueueHandle> retry_;
  double retryWait_ = kFirstRetrySeconds;
  std::unique_ptr<ServerReturnWait> serverWait_;
  Observable<bool> submitting_;
  Observable<std::optional<std::string>> reviewNotice_;
  Observable<std::optional<std::string>> status_;
  Observable<std::optional<std::string>> keptNotice_;
  Observable<std::optional<std::string>> waitingNotShown_;
  FileOutcomes outcomes_;
  // Last: stopped and joined before anything above goes.
  ThreadedBackgroundWork work_{"bv-evidence"};
};

namespace evidence_texts {
inline constexpr const char* kNotPaired = "This computer isn't paired with a workspace yet.";
inline constexpr const char* kOwnerRefused = kOwnerConfirmationNeededText;
inline constexpr const char* kNoValues = "Fill in at least one metric value first.";
inline constexpr const char* kNoKnownUnit = "Set a unit for each metric first: count, usd, percent, ratio or seconds.";
// Names the rows with a value that a confirmation would not send.
std::string leftBehindNotice(const std::vector<std::string>& labels);
// "“x.csv” was already saved to Week 9 review …", before it is saved again.
std::string alreadySavedNotice(const std::string& name, const std::string& runTitle);
// The line under the review: "Nothing has left this computer yet. …" while no
// row of the file has, else which rows left for which weekly review.
std::string sentText(const std::vector<LocalEvidenceItem::Sent>& sent);
// What the review says of an item whose send was noted before the last
// quit: to which weekly review and when.
std::string sentBeforeNotice(const EvidenceSending& sending);
// A send whose arrival the server hasn't confirmed or denied: to which
// weekly review and when, and that it is not offered again until it says.
std::string mayHaveLandedNotice(const EvidenceSending& sending);
// The server has no receipt of that send: it is offered again.
std::string didNotLandNotice(const EvidenceSending& sending);
// Why nothing was sent: the disk did not take the note of the send
// (`refused`), in `folder`. A stop before the note was written is rethrown.
std::string notNotedNotice(std::exception_ptr refused, const std::filesystem::path& folder);
// "Metrics saved to Week 9 review." and the rows that stayed behind.
std::string savedText(const std::string& runTitle, const std::vector<std::string>& leftBehind);
// A file handed in elsewhere waits in a review the user doesn't see.
std::string waitsForReview(const std::string& name);
}  // namespace evidence_texts

}  // namespace bv
