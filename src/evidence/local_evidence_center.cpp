#include "evidence/local_evidence_center.h"

#include <algorithm>
#include <utility>

#include "core/concurrency/cancelled.h"
#include "core/concurrency/main_thread.h"
#include "core/concurrency/run_then_deliver.h"
#include "core/errors/failure_text.h"
#include "core/files/system_error_words.h"
#include "core/log/log.h"
#include "core/time/iso8601.h"
#include "runner/capture_validator.h"
#include "runner/failure_sentence.h"

namespace bv {

namespace {

void removeItem(Observable<std::vector<LocalEvidenceItem>>& queue, const std::string& id) {
  auto items = queue.get();
  std::erase_if(items, [&](const LocalEvidenceItem& item) { return item.id == id; });
  queue.set(std::move(items));
}

// "“A”", "“A” and “B”", "“A”, “B”, … and 3 more".
std::string quotedNames(const std::vector<std::string>& names) {
  constexpr std::size_t kNamed = 5;
  const auto quoted = [](const std::string& name) { return "\xE2\x80\x9C" + name + "\xE2\x80\x9D"; };
  const std::size_t shown = std::min(names.size(), kNamed);
  std::string out;
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out += (i + 1 == shown && names.size() <= kNamed) ? " and " : ", ";
    out += quoted(names[i]);
  }
  if (names.size() > kNamed) out += " and " + std::to_string(names.size() - kNamed) + " more";
  return out;
}

// How a send ended: sent, not sent (the failure known to have come before
// anything left, or the server has no receipt of it), not known (it may
// have landed: the receipt could not be asked for), or not noted on disk
// (nothing left).
struct SendEnd {
  enum class Outcome { sent, notSent, notKnown, notNoted };
  Outcome outcome = Outcome::sent;
  // For the user: why it was not sent or not noted.
  std::string why;
  // The send as noted, with its receipt key, when it may have landed.
  std::optional<EvidenceSending> sending;
};

// Notes the send of item `id` on disk, sends it, and when the commit that
// carries it failed after it may have left, asks for its receipt at once.
// Worker thread.
SendEnd sendOnce(EvidenceRunner& runner, EvidenceReviewStore* store, const std::string& id,
                 const ReviewedLocalEvidence& evidence, const InputRequestItem& target, std::stop_token stop) {
  using O = SendEnd::Outcome;
  EvidenceSending sending = store ? store->sendingNow(target.inputRequestId, target.runTitle)
                                  : EvidenceSending{target.inputRequestId, target.runTitle,
                                                    ISO8601Timestamp::string(std::chrono::system_clock::now())};
  // The send is on disk before it leaves: a restart never offers the item
  // as unsent. Refused, nothing leaves.
  if (store) {
    if (const auto refused = store->markSending(id, sending)) {
      log::warning(log::domain::evidence, "the disk refused to note a send before it left: " + failureText(refused) +
                                              "; nothing was sent, and the review says so");
      return {O::notNoted, evidence_texts::notNotedNotice(refused, store->file().parent_path()), std::nullopt};
    }
  }
  bool committing = false;
  std::optional<std::string> notNoted;
  std::string why;
  try {
    runner.submit(evidence, target, stop, [&](const std::string& runId, const std::string& key) {
      // The key goes on disk first, so that a restart can ask for the receipt.
      if (store) {
        if (const auto refused = store->noteCommit(id, runId, key)) {
          notNoted = evidence_texts::notNotedNotice(refused, store->file().parent_path());
          std::rethrow_exception(refused);
        }
      }
      sending.runId = runId;
      sending.receiptKey = key;
      committing = true;
    });
    return {O::sent, {}, std::nullopt};
  } catch (const Cancelled&) {
    // Stopped (the app quits): the note stays, and the next start asks.
    throw;
  } catch (...) {
    if (notNoted) {
      log::warning(log::domain::evidence, "the disk refused to note a commit before it left: " + currentFailureText() +
                                              "; nothing was sent, and the review says so");
      return {O::notSent, *notNoted, std::nullopt};
    }
    why = failureSentence(std::current_exception(), "the metrics").text();
    if (!committing) {
      log::warning(log::domain::evidence,
                   "reviewed local evidence was not sent: " + currentFailureText() + "; it is offered again");
      return {O::notSent, std::move(why), std::nullopt};
    }
    log::warning(log::domain::evidence, "the commit of reviewed local evidence failed after it may have left: " +
                                            currentFailureText() + "; asking for its receipt");
  }
  try {
    const bool landed = runner.receiptExists(*sending.runId, *sending.receiptKey, stop);
    if (!landed) {
      log::warning(log::domain::evidence, "the workspace has no receipt of the commit; it is offered again");
    }
    return {landed ? O::sent : O::notSent, landed ? std::string() : std::move(why), std::nullopt};
  } catch (const Cancelled&) {
    throw;
  } catch (...) {
    log::warning(log::domain::evidence, "the receipt of reviewed local evidence couldn't be asked for: " +
                                            currentFailureText() + "; it may have been sent");
    return {O::notKnown, {}, std::move(sending)};
  }
}

}  // namespace

std::string evidence_texts::leftBehindNotice(const std::vector<std::string>& labels) {
  const bool one = labels.size() == 1;
  // Each row says beneath it what it lacks: a number, a known unit, or which
  // reading of its number is meant.
  return quotedNames(labels) +
         (one ? " can't be sent as it stands and stays" : " can't be sent as they stand and stay") +
         " behind: the line under " + (one ? "it" : "each") +
         " says why. Fix them, or confirm again to send the other rows.";
}

std::string evidence_texts::alreadySavedNotice(const std::string& name, const std::string& runTitle) {
  return "\xE2\x80\x9C" + name + "\xE2\x80\x9D was already saved to " + runTitle +
         " in this session. Confirm again to save it a second time.";
}

std::string evidence_texts::sentText(const std::vector<LocalEvidenceItem::Sent>& sent) {
  if (sent.empty()) return review_texts::kNothingLeft;
  std::string out;
  for (const auto& part : sent) {
    if (part.labels.empty()) continue;
    out += quotedNames(part.labels) + (part.labels.size() == 1 ? " has" : " have") + " left this computer for " +
           part.runTitle + ". ";
  }
  return out + "The rows here haven\xE2\x80\x99t; they\xE2\x80\x99re checked here before they\xE2\x80\x99re saved.";
}

std::string evidence_texts::sentBeforeNotice(const EvidenceSending& sending) {
  return "This was sent to " + sending.runTitle + " on " + localTimeText(sending.at) +
         ", or was being sent when Brivanta stopped. Confirm to send it again, or discard it.";
}

std::string evidence_texts::mayHaveLandedNotice(const EvidenceSending& sending) {
  return "This may have been sent to " + sending.runTitle + " on " + localTimeText(sending.at) +
         ": the connection failed before the workspace said whether it arrived. Brivanta asks it again whenever it "
         "answers, and offers this again only if it didn\xE2\x80\x99t arrive.";
}

std::string evidence_texts::didNotLandNotice(const EvidenceSending& sending) {
  return "This didn\xE2\x80\x99t reach " + sending.runTitle + ": the workspace has no record of the send on " +
         localTimeText(sending.at) + ". Confirm to send it again, or discard it.";
}

std::string evidence_texts::notNotedNotice(std::exception_ptr refused, const std::filesystem::path& folder) {
  std::string why = "an unexpected error";
  try {
    std::rethrow_exception(refused);
  } catch (const Cancelled&) {
    // Stopped before the note was written: nothing was sent, and nothing is
    // said of a disk.
    throw;
  } catch (const std::exception& error) {
    why = failureWords(error);
  }
  return "Nothing was sent: a send is noted on disk before it leaves, so that it can never go twice, and " + why +
         " (" + folder.string() + "). Free some space there, or make the folder writable, then confirm again.";
}

std::string evidence_texts::waitsForReview(const std::string& name) {
  return "\xE2\x80\x9C" + name + "\xE2\x80\x9D waits for your review. Open it from this notice, or with " +
         "\xE2\x80\x9CReview Files\xE2\x80\xA6\xE2\x80\x9D in the tray\xE2\x80\x99s menu or the File menu.";
}

std::string evidence_texts::savedText(const std::string& runTitle, const std::vector<std::string>& leftBehind) {
  std::string out = "Metrics saved to " + runTitle + ".";
  if (!leftBehind.empty()) out += " " + quotedNames(leftBehind) + " stayed behind.";
  return out;
}

std::shared_ptr<LocalEvidenceCenter> LocalEvidenceCenter::create(MainQueue& queue, Defaults& defaults,
                                                                 std::shared_ptr<const OwnerConfirming> owner,
                                                                 metric_number::DecimalMark decimal) {
  return std::shared_ptr<LocalEvidenceCenter>(new LocalEvidenceCenter(queue, defaults, std::move(owner), decimal));
}

LocalEvidenceCenter::LocalEvidenceCenter(MainQueue& queue, Defaults& defaults,
                                         std::shared_ptr<const OwnerConfirming> owner,
                                         metric_number::DecimalMark decimal)
    : mainQueue_(queue),
      defaults_(defaults),
      owner_(std::move(owner)),
      decimal_(decimal),
      queue_(queue, {}),
      presented_(queue, std::nullopt),
      reviews_(WaitingReviews::create(queue)),
      waitingRunsState_(queue, WaitingRunsState::loading),
      submitting_(queue, false),
      reviewNotice_(queue, std::nullopt),
      status_(queue, std::nullopt),
      keptNotice_(queue, std::nullopt),
      waitingNotShown_(queue, std::nullopt),
      outcomes_(queue) {}

std::optional<std::string> LocalEvidenceCenter::sentLine(const LocalEvidenceItem& item) const {
  if (item.sent.empty() && sentBefore_.contains(item.id)) return std::nullopt;
  return evidence_texts::sentText(item.sent);
}

OffMainThread LocalEvidenceCenter::offMain() { return {work_, mainQueue_, log::domain::evidence}; }

void LocalEvidenceCenter::keepInStore(const LocalEvidenceItem& item, bool once) {
  if (!store_) return;
  WaitingEvidence waiting{item, outcomes_.noteFor(item.id)};
  // The list shows a send noted before the last quit ahead of the note; the
  // file keeps the send apart.
  if (const auto sent = sentBefore_.find(item.id); sent != sentBefore_.end()) {
    std::string& note = waiting.note;
    if (note.starts_with(sent->second.notice)) note.erase(0, sent->second.notice.size());
    if (note.starts_with(' ')) note.erase(0, 1);
  }
  if (once) {
    store_->putNew(std::move(waiting));
  } else {
    store_->put(std::move(waiting));
  }
}

void LocalEvidenceCenter::dropFromStore(const std::string& itemId) {
  if (store_) store_->remove(itemId);
}

void LocalEvidenceCenter::enqueue(LocalEvidenceItem item) { enqueue(std::move(item), false); }

void LocalEvidenceCenter::enqueue(LocalEvidenceItem item, bool once, WindowShowing how) {
  assertOnMainThread();
  status_.set(std::nullopt);
  keepInStore(item, once);
  auto items = queue_.get();
  items.push_back(std::move(item));
  queue_.set(std::move(items));
  if (!presented_.get()) {
    advance(how);
  } else {
    openWindow(how);
    cameForward();
  }
}

bool LocalEvidenceCenter::waitsForReview(const std::string& contentHash) const {
  const auto items = queue_.get();
  return !contentHash.empty() && std::any_of(items.begin(), items.end(), [&](const LocalEvidenceItem& item) {
    return item.contentHash == contentHash;
  });
}

void LocalEvidenceCenter::keepEdits(const std::string& itemId, std::vector<EvidenceField> rows) {
  assertOnMainThread();
  auto items = queue_.get();
  const auto found =
      std::find_if(items.begin(), items.end(), [&](const LocalEvidenceItem& item) { return item.id == itemId; });
  if (found == items.end() || found->fields == rows) return;
  found->fields = std::move(rows);
  // The review window keeps its editor for the same item.
  if (const auto presented = presented_.get(); presented && presented->id == itemId) presented_.set(*found);
  keepInStore(*found);
  queue_.set(std::move(items));
}

void LocalEvidenceCenter::keepIn(std::shared_ptr<EvidenceReviewStore> store) {
  assertOnMainThread();
  store_ = std::move(store);
  storeFailures_ = store_->writeFailure().subscribe([this](const std::optional<std::string>& text) {
    // The line goes once what it named is saved.
    if (text) {
      showStoreTrouble(writeTrouble_, *text);
    } else {
      clearStoreTrouble(writeTrouble_);
    }
  });
  storeMovedAside_ = store_->movedAside().subscribe([this](const std::optional<std::string>& text) {
    if (!text) return;
    status_.set(*text);
    keptNotice_.set(*text);
  });
  store_->setAlreadyWaiting([weak = weak_from_this()](const std::string& itemId) {
    if (auto self = weak.lock()) self->itemWaitsElsewhere(itemId);
  });
  // What was handed in before is this copy's too.
  for (const auto& item : queue_.get()) keepInStore(item);
}

void LocalEvidenceCenter::restore(std::shared_ptr<EvidenceReviewStore> store) {
  assertOnMainThread();
  if (store_ != store) keepIn(std::move(store));
  loadKept();
}

void LocalEvidenceCenter::showStoreTrouble(std::optional<std::string>& shown, const std::string& text) {
  shown = text;
  status_.set(text);
}

void LocalEvidenceCenter::clearStoreTrouble(std::optional<std::string>& shown) {
  // Unless something said since has taken the line.
  if (shown && status_.get() == shown) status_.set(std::nullopt);
  shown.reset();
}

void LocalEvidenceCenter::loadKept() {
  runThenDeliver(
      offMain(), weak_from_this(), "reading the evidence that waited for review",
      [store = store_](std::stop_token) { return store->load(); },
      [](LocalEvidenceCenter& self, Outcome<EvidenceReviewStore::Loaded> loaded) {
        // Whatever happened to the file, what was handed in meanwhile is kept.
        if (!loaded.ok()) {
          self.bringBack({});
          return;
        }
        auto& value = loaded.value();
        if (value.failed) {
          // Refused now (a full disk, a lock held): they come once a load
          // can take them up; the line says so meanwhile.
          if (value.movedAside) self.showStoreTrouble(self.loadTrouble_, *value.movedAside);
          // A later failure that could not read the file knows no less.
          if (value.waitingNotShown) self.waitingNotShown_.set(*value.waitingNotShown);
          const double wait = self.loadRetryWait_;
          self.loadRetryWait_ = std::min(wait * 2, KeptList::kLastRetrySeconds);
          self.loadRetry_ = self.mainQueue_.postAfter(wait, [weak = self.weak_from_this()] {
            if (auto again = weak.lock()) again->loadKept();
          });
          return;
        }
        self.clearStoreTrouble(self.loadTrouble_);
        if (value.movedAside) {
          self.status_.set(*value.movedAside);
          self.keptNotice_.set(*value.movedAside);
        }
        self.bringBack(std::move(value.items));
      });
}

void LocalEvidenceCenter::bringBack(std::vector<WaitingEvidence> kept) {
  restored_ = true;
  waitingNotShown_.set(std::nullopt);
  // What was handed in before is in the file already, and in the queue.
  const auto queued = queue_.get();
  std::erase_if(kept, [&](const WaitingEvidence& waiting) {
    return std::any_of(queued.begin(), queued.end(),
                       [&](const LocalEvidenceItem& item) { return item.id == waiting.item.id; });
  });
  if (kept.empty()) return;
  std::vector<FileOutcomes::InReview> entries;
  entries.reserve(kept.size());
  std::vector<LocalEvidenceItem> back;
  back.reserve(kept.size());
  for (auto& waiting : kept) {
    const auto source = waiting.item.sourceKind == LocalEvidenceSourceKind::screen ? FileOutcome::Source::screen
                                                                                   : FileOutcome::Source::file;
    // A send noted before the last quit is said wherever the item shows, so
    // it is never sent again unawares.
    if (waiting.sending) {
      // With its receipt key the server can say whether it arrived.
      const bool askable = waiting.sending->runId && waiting.sending->receiptKey;
      const std::string said = askable ? evidence_texts::mayHaveLandedNotice(*waiting.sending)
                                       : evidence_texts::sentBeforeNotice(*waiting.sending);
      if (askable) unknownSends_[waiting.item.id] = *waiting.sending;
      sentBefore_[waiting.item.id] = {*waiting.sending, said};
      waiting.note = waiting.note.empty() ? said : said + " " + waiting.note;
    }
    entries.push_back({source, waiting.item.sourceName, waiting.item.id, std::move(waiting.note)});
    back.push_back(std::move(waiting.item));
  }
  // One change of the list for all of them: a long list comes back at once.
  outcomes_.addInReview(std::move(entries));
  auto items = queue_.get();
  const auto at = items.begin() + (presented_.get() ? 1 : 0);
  items.insert(at, std::make_move_iterator(back.begin()), std::make_move_iterator(back.end()));
  queue_.set(std::move(items));
  log::info(log::domain::evidence,
            "what waited for review at the last quit is back: " + std::to_string(back.size()) + " items");
  // Nobody asked for the window now: it does not take the keyboard from
  // what the user opened meanwhile.
  if (!presented_.get()) advance(WindowShowing::quietly);
  settleUnknownSends();
}

void LocalEvidenceCenter::setWindowFactory(WindowFactory factory) {
  assertOnMainThread();
  windowFactory_ = std::move(factory);
  if (const auto how = std::exchange(pendingShow_, std::nullopt)) openWindow(*how);
}

void LocalEvidenceCenter::showWindow() {
  assertOnMainThread();
  openWindow(WindowShowing::forward);
  cameForward();
}

void LocalEvidenceCenter::openWindow(WindowShowing how) {
  if (!window_ && windowFactory_) window_ = windowFactory_(*this);
  if (!window_) {
    // Once it can be made; a window asked for comes forward then.
    if (!pendingShow_ || how == WindowShowing::forward) pendingShow_ = how;
    return;
  }
  switch (how) {
    case WindowShowing::forward: window_->show(); break;
    case WindowShowing::quietly: window_->showWithoutFocus(); break;
    case WindowShowing::forWorkElsewhere: window_->showForWorkElsewhere(); break;
  }
}

LocalEvidenceCenter::WindowShowing LocalEvidenceCenter::showingFor(std::uint64_t id) const {
  return handedInElsewhere_.contains(id) ? WindowShowing::forWorkElsewhere : WindowShowing::forward;
}

void LocalEvidenceCenter::tellUnseen(const std::string& text) {
  if (notifier_ && !(window_ && window_->isActive())) notifier_->notify(text);
}

void LocalEvidenceCenter::advance(WindowShowing how) {
  reviewNotice_.set(std::nullopt);
  const auto items = queue_.get();
  if (items.empty()) {
    presented_.set(std::nullopt);
    // Nothing waits that the list would be for.
    stopRetrying();
    closeWhenIdle();
    return;
  }
  presented_.set(items.front());
  if (const auto sent = sentBefore_.find(items.front().id); sent != sentBefore_.end()) {
    reviewNotice_.set(sent->second.notice);
  }
  openWindow(how);
  reloadWaitingRuns();
}

void LocalEvidenceCenter::closeWhenIdle() {
  if (presented_.get() || outcomes_.needWindow()) return;
  outcomes_.dropSettled();
  pendingShow_.reset();
  if (window_) {
    window_->close();
    // Released later: this may run inside one of the window's own handlers.
    mainQueue_.post([old = std::shared_ptr<EvidenceReviewWindow>(std::move(window_))] {});
  }
}

std::uint64_t LocalEvidenceCenter::handIn(FileOutcome::Source source, std::string name, FileOutcome::State state,
                                          HandedIn where) {
  assertOnMainThread();
  const std::uint64_t id = outcomes_.add(source, std::move(name), state);
  if (where == HandedIn::elsewhere) handedInElsewhere_.insert(id);
  openWindow(showingFor(id));
  cameForward();
  return id;
}

void LocalEvidenceCenter::outcomeFailed(std::uint64_t id, std::string why) {
  assertOnMainThread();
  const WindowShowing how = showingFor(id);
  handedInElsewhere_.erase(id);
  // Asked before the review window comes up: a window raised while the user
  // works elsewhere may stay behind theirs.
  const bool unseen = notifier_ && !notifier_->appWindowShown();
  outcomes_.setFailed(id, why);
  openWindow(how);
  cameForward();
  if (how == WindowShowing::forWorkElsewhere) {
    tellUnseen(why);
  } else if (unseen) {
    notifier_->notify(why);
  }
}

void LocalEvidenceCenter::outcomeRead(std::uint64_t id, LocalEvidenceItem item, std::string note) {
  assertOnMainThread();
  const WindowShowing how = showingFor(id);
  handedInElsewhere_.erase(id);
  outcomes_.setInReview(id, item.id, std::move(note));
  const std::string name = item.sourceName;
  enqueue(std::move(item), true, how);
  // The review may be off the screen, or behind the program the user types in.
  if (how == WindowShowing::forWorkElsewhere) tellUnseen(evidence_texts::waitsForReview(name));
}

void LocalEvidenceCenter::outcomeAlreadyWaiting(std::uint64_t id, const std::string& contentHash) {
  assertOnMainThread();
  handedInElsewhere_.erase(id);
  const auto items = queue_.get();
  const auto waiting = std::find_if(items.begin(), items.end(), [&](const LocalEvidenceItem& item) {
    return !contentHash.empty() && item.contentHash == contentHash;
  });
  // Shown once: the entry of the item that waits says it.
  if (waiting == items.end() || !outcomes_.handedInAgain(id, waiting->id)) outcomes_.setAlreadyWaiting(id);
  closeWhenIdle();
}

void LocalEvidenceCenter::itemWaitsElsewhere(const std::string& itemId) {
  assertOnMainThread();
  const auto items = queue_.get();
  if (std::none_of(items.begin(), items.end(), [&](const LocalEvidenceItem& item) { return item.id == itemId; })) {
    return;
  }
  removeItem(queue_, itemId);
  outcomes_.itemWaitsElsewhere(itemId);
  if (const auto presented = presented_.get(); presented && presented->id == itemId) {
    advance();
  } else {
    closeWhenIdle();
  }
}

void LocalEvidenceCenter::dismissOutcome(std::uint64_t id) {
  assertOnMainThread();
  outcomes_.dismiss(id);
  closeWhenIdle();
}

void LocalEvidenceCenter::dismissFinishedOutcomes() {
  assertOnMainThread();
  outcomes_.dismissFinished();
  closeWhenIdle();
}

void LocalEvidenceCenter::setWaitingRunsAvailable(bool available) {
  assertOnMainThread();
  runsAvailable_ = available;
  if (!available) {
    stopRetrying();
    reviews_->forget();
    waitingRunsState_.set(WaitingRunsState::unavailable);
    return;
  }
  reloadWaitingRuns();
  settleUnknownSends();
}

void LocalEvidenceCenter::reloadWaitingRuns() {
  assertOnMainThread();
  // Asked before the session is read, the server could only refuse.
  if (!runsAvailable_.value_or(false)) return;
  if (!runner_) {
    stopRetrying();
    reviews_->forget();
    waitingRunsState_.set(WaitingRunsState::unavailable);
    return;
  }
  // This load's end decides whether another try follows.
  if (retry_) retry_->cancel();
  retry_.reset();
  // A list already shown stays while the new one loads.
  if (reviews_->list().get().empty()) waitingRunsState_.set(WaitingRunsState::loading);
  // Asked again in the same turn (the session read as a file comes in), one
  // load goes: a load superseded before it started never reaches the server.
  if (std::exchange(loadAsked_, true)) return;
  mainQueue_.post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->startWaitingRunsLoad();
  });
}

void LocalEvidenceCenter::startWaitingRunsLoad() {
  loadAsked_ = false;
  if (!runsAvailable_.value_or(false) || !runner_) return;
  // A failed load lists none.
  reviews_->load(
      offMain(), [runner = runner_](std::stop_token stop) { return runner->inputRequests(stop); },
      [weak = weak_from_this()](const std::exception_ptr& failure) {
        if (auto self = weak.lock()) self->waitingRunsLoaded(WaitingRunsState::failed, failure);
      },
      [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->waitingRunsLoaded(WaitingRunsState::loaded);
      });
}

void LocalEvidenceCenter::waitingRunsLoaded(WaitingRunsState state, const std::exception_ptr& failure) {
  // A load that ends after the app said the runs are not to be had says nothing.
  if (!runsAvailable_.value_or(false)) return;
  if (serverWait_ && failure) {
    serverWait_->failed(failure, kFirstRetrySeconds);
  } else if (serverWait_) {
    serverWait_->settled();
  }
  waitingRunsState_.set(state);
  if (state != WaitingRunsState::failed) {
    stopRetrying();
    return;
  }
  // With nothing waiting for review, the next review that comes up asks.
  if (!presented_.get()) return;
  const double wait = retryWait_;
  retryWait_ = std::min(retryWait_ * 2, kLastRetrySeconds);
  retry_ = mainQueue_.postAfter(wait, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->reloadWaitingRuns();
  });
}

void LocalEvidenceCenter::stopRetrying() {
  if (retry_) retry_->cancel();
  retry_.reset();
  retryWait_ = kFirstRetrySeconds;
}

void LocalEvidenceCenter::cameForward() {
  assertOnMainThread();
  if (waitingRunsState_.get() == WaitingRunsState::failed) reloadWaitingRuns();
}

void LocalEvidenceCenter::followServer(ServerAnswers& answers) {
  assertOnMainThread();
  serverWait_ = std::make_unique<ServerReturnWait>(answers, mainQueue_, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->serverIsBack();
  });
}

void LocalEvidenceCenter::serverIsBack() {
  assertOnMainThread();
  if (!unknownSends_.empty()) {
    settleWait_ = kFirstRetrySeconds;
    // A lookup under way that fails asks again at once.
    if (settling_) {
      settleAgain_ = true;
    } else {
      settleUnknownSends();
    }
  }
  if (!retry_) return;
  retryWait_ = kFirstRetrySeconds;
  reloadWaitingRuns();
}

void LocalEvidenceCenter::discard(const std::string& itemId) {
  assertOnMainThread();
  const auto presented = presented_.get();
  // A click meant for another item, or one while this one leaves, discards nothing.
  if (!presented || presented->id != itemId || submitting_.get()) return;
  removeItem(queue_, presented->id);
  sentBefore_.erase(presented->id);
  unknownSends_.erase(presented->id);
  outcomes_.itemDiscarded(presented->id);
  dropFromStore(presented->id);
  advance();
}

void LocalEvidenceCenter::confirm(const std::string& itemId, std::vector<EvidenceField> fields,
                                  InputRequestItem target) {
  assertOnMainThread();
  const auto presented = presented_.get();
  if (!presented || presented->id != itemId || confirming_) return;
  // Until the server says whether its last send arrived, it doesn't go again.
  if (const auto unknown = unknownSends_.find(itemId); unknown != unknownSends_.end()) {
    reviewNotice_.set(evidence_texts::mayHaveLandedNotice(unknown->second));
    settleUnknownSends();
    return;
  }
  if (!runner_) {
    reviewNotice_.set(evidence_texts::kNotPaired);
    return;
  }
  if (!requiresOwnerConfirmation(defaults_)) {
    submit(*presented, std::move(fields), std::move(target));
    return;
  }
  confirming_ = true;
  runThenDeliver(
      offMain(), weak_from_this(), "asking for the owner before submitting local evidence",
      [owner = owner_](std::stop_token stop) { return owner && owner->verify(kOwnerConfirmationReason, stop); },
      [itemId = presented->id, fields = std::move(fields), target = std::move(target)](LocalEvidenceCenter& self,
                                                                                       Outcome<bool> confirmed) {
        self.confirming_ = false;
        const auto now = self.presented_.get();
        // The item was discarded while the owner was asked: nothing to send.
        if (!now || now->id != itemId) return;
        // A failed prompt counts as a refusal: nothing is sent.
        if (!confirmed.ok() || !confirmed.value()) {
          self.reviewNotice_.set(evidence_texts::kOwnerRefused);
          return;
        }
        self.submit(*now, fields, target);
      });
}

void LocalEvidenceCenter::submit(const LocalEvidenceItem& item, std::vector<EvidenceField> fields,
                                 InputRequestItem target) {
  reviewNotice_.set(std::nullopt);
  const auto selection = selectEvidenceMetrics(fields, decimal_);
  if (selection.metrics.empty()) {
    reviewNotice_.set(selection.leftOutForUnit > 0 ? evidence_texts::kNoKnownUnit : evidence_texts::kNoValues);
    return;
  }
  // More than a confirmed capture may carry would fail every submission:
  // the user chooses which rows go.
  if (selection.metrics.size() > CaptureValidator::maxMetrics) {
    reviewNotice_.set("A weekly review takes at most " + std::to_string(CaptureValidator::maxMetrics) +
                      " metrics and these rows give " + std::to_string(selection.metrics.size()) +
                      ". Clear the value of the rows to leave out, then confirm again.");
    return;
  }
  // A file saved to this run once already is said so before it goes again;
  // the rows that stayed behind after that save are not the same file again.
  const auto saved = savedTo_.find(item.contentHash);
  const bool continues = std::any_of(item.sent.begin(), item.sent.end(), [&](const LocalEvidenceItem::Sent& sent) {
    return sent.inputRequestId == target.inputRequestId;
  });
  if (!item.contentHash.empty() && saved != savedTo_.end() && saved->second.contains(target.inputRequestId) &&
      !continues && alreadySavedShown_ != std::make_pair(item.id, target.inputRequestId)) {
    alreadySavedShown_ = {item.id, target.inputRequestId};
    reviewNotice_.set(evidence_texts::alreadySavedNotice(item.sourceName, target.runTitle));
    return;
  }
  // Rows that would stay behind are named before anything is sent; the same
  // confirmation again sends the others.
  if (!selection.leftBehind.empty() && leftBehindShown_ != std::make_pair(item.id, selection.leftBehind)) {
    leftBehindShown_ = {item.id, selection.leftBehind};
    reviewNotice_.set(evidence_texts::leftBehindNotice(selection.leftBehind));
    return;
  }
  confirming_ = true;
  submitting_.set(true);
  ReviewedLocalEvidence evidence{item.sourceKind, item.sourceName, item.capturedAt, selection.metrics};
  const std::vector<std::string> leftOut = selection.leftBehind;
  runThenDeliver(
      offMain(), weak_from_this(), "submitting reviewed local evidence",
      [runner = runner_, store = store_, id = item.id, evidence = std::move(evidence), target](std::stop_token stop) {
        return sendOnce(*runner, store.get(), id, evidence, target, stop);
      },
      [id = item.id, fields = std::move(fields), target, leftOut](LocalEvidenceCenter& self, Outcome<SendEnd> outcome) {
        if (!outcome.ok()) {
          self.submitted(id, fields, target, failureSentence(outcome.failure(), "the metrics").text(), leftOut);
          return;
        }
        SendEnd& end = outcome.value();
        switch (end.outcome) {
          case SendEnd::Outcome::notNoted: self.sendWaits(id, end.why); return;
          case SendEnd::Outcome::sent: self.submitted(id, fields, target, std::nullopt, leftOut); return;
          case SendEnd::Outcome::notSent: self.submitted(id, fields, target, end.why, leftOut); return;
          case SendEnd::Outcome::notKnown:
            // The rows stay as they were sent, for a send again if it didn't land.
            self.keepEdits(id, fields);
            self.mayHaveLanded(id, std::move(*end.sending));
            return;
        }
      });
}

void LocalEvidenceCenter::keepLeftBehind(const std::string& itemId, const std::vector<EvidenceField>& fields,
                                         const InputRequestItem& target, const std::string& saved) {
  auto items = queue_.get();
  const auto sent =
      std::find_if(items.begin(), items.end(), [&](const LocalEvidenceItem& item) { return item.id == itemId; });
  if (sent == items.end()) return;
  // The rows named as staying behind: every named row that could not be
  // sent, one still without a number too.
  std::vector<EvidenceField> rows;
  std::vector<std::string> labels;
  for (const auto& field : fields) {
    const auto checked = checkEvidenceRow(field, decimal_);
    if (checked.metric) labels.push_back(field.label);
    if (!checked.metric && checked.problem != RowProblem::label) {
      rows.push_back(field);
    }
  }
  LocalEvidenceItem rest = LocalEvidenceItem::make(sent->sourceKind, sent->sourceName, std::move(rows));
  rest.capturedAt = sent->capturedAt;
  rest.contentHash = sent->contentHash;
  // The review says what of the file has left already.
  rest.sent = sent->sent;
  rest.sent.push_back({target.inputRequestId, target.runTitle, std::move(labels)});
  outcomes_.itemContinues(itemId, rest.id, saved);
  keepInStore(rest);
  items.push_back(std::move(rest));
  queue_.set(std::move(items));
}

void LocalEvidenceCenter::mayHaveLanded(const std::string& itemId, EvidenceSending sending) {
  confirming_ = false;
  const std::string said = evidence_texts::mayHaveLandedNotice(sending);
  unknownSends_[itemId] = std::move(sending);
  if (const auto presented = presented_.get(); presented && presented->id == itemId) reviewNotice_.set(said);
  status_.set(said);
  submitting_.set(false);
  if (!settleRetry_) {
    settleRetry_ = mainQueue_.postAfter(settleWait_, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->settleUnknownSends();
    });
  }
}

void LocalEvidenceCenter::settleUnknownSends() {
  assertOnMainThread();
  if (settleRetry_) settleRetry_->cancel();
  settleRetry_.reset();
  if (unknownSends_.empty() || settling_ || !runner_ || !runsAvailable_.value_or(false)) return;
  settling_ = true;
  std::vector<std::pair<std::string, EvidenceSending>> sends(unknownSends_.begin(), unknownSends_.end());
  runThenDeliver(
      offMain(), weak_from_this(), "asking whether reviewed local evidence arrived",
      [runner = runner_, sends](std::stop_token stop) {
        std::vector<std::pair<std::string, bool>> answers;
        for (const auto& [id, sending] : sends) {
          answers.emplace_back(id, runner->receiptExists(*sending.runId, *sending.receiptKey, stop));
        }
        return answers;
      },
      [](LocalEvidenceCenter& self, Outcome<std::vector<std::pair<std::string, bool>>> answers) {
        self.settling_ = false;
        if (!answers.ok() && std::exchange(self.settleAgain_, false)) {
          self.settleUnknownSends();
          return;
        }
        self.settleAgain_ = false;
        if (!answers.ok()) {
          // Still not known: asked again after a wait, or as soon as the server answers.
          const double wait = self.settleWait_;
          self.settleWait_ = std::min(wait * 2, kLastRetrySeconds);
          self.settleRetry_ = self.mainQueue_.postAfter(wait, [weak = self.weak_from_this()] {
            if (auto again = weak.lock()) again->settleUnknownSends();
          });
          return;
        }
        self.settleWait_ = kFirstRetrySeconds;
        for (const auto& [id, landed] : answers.value()) self.unknownSendSettled(id, landed);
      });
}

void LocalEvidenceCenter::unknownSendSettled(const std::string& itemId, bool landed) {
  const auto unknown = unknownSends_.find(itemId);
  if (unknown == unknownSends_.end()) return;
  const EvidenceSending sending = unknown->second;
  unknownSends_.erase(unknown);
  const auto items = queue_.get();
  const auto item =
      std::find_if(items.begin(), items.end(), [&](const LocalEvidenceItem& i) { return i.id == itemId; });
  if (item == items.end()) return;
  const InputRequestItem target{
      *sending.runId, sending.inputRequestId, sending.runTitle, {}, CapturePurpose::weeklyReviewMetrics};
  if (landed) {
    submitted(itemId, item->fields, target, std::nullopt, selectEvidenceMetrics(item->fields, decimal_).leftBehind);
    return;
  }
  // Offered again, saying so; the note of the send goes.
  sentBefore_.erase(itemId);
  if (store_) store_->unmark(itemId);
  const std::string said = evidence_texts::didNotLandNotice(sending);
  if (const auto presented = presented_.get(); presented && presented->id == itemId) reviewNotice_.set(said);
  status_.set(said);
}

void LocalEvidenceCenter::sendWaits(const std::string& itemId, const std::string& why) {
  confirming_ = false;
  if (const auto presented = presented_.get(); presented && presented->id == itemId) reviewNotice_.set(why);
  submitting_.set(false);
}

void LocalEvidenceCenter::submitted(const std::string& itemId, std::vector<EvidenceField> fields,
                                    const InputRequestItem& target, std::optional<std::string> failure,
                                    const std::vector<std::string>& leftBehind) {
  confirming_ = false;
  if (!failure) {
    // The user saw the save in the window: no notification repeats it.
    const bool watched = window_ && window_->isActive();
    const std::string saved = evidence_texts::savedText(target.runTitle, leftBehind);
    status_.set(saved);
    for (const auto& item : queue_.get()) {
      if (item.id == itemId && !item.contentHash.empty()) savedTo_[item.contentHash].insert(target.inputRequestId);
    }
    if (leftBehind.empty()) {
      outcomes_.itemSaved(itemId, saved);
    } else {
      // Rows that stayed behind are not dropped: they wait on for review.
      keepLeftBehind(itemId, fields, target, saved);
    }
    sentBefore_.erase(itemId);
    unknownSends_.erase(itemId);
    removeItem(queue_, itemId);
    dropFromStore(itemId);
    advance();
    // The window closed with it: the user is told where they look now.
    if (!window_ && notifier_ && !watched) notifier_->notify(saved);
    submitting_.set(false);
    return;
  }
  // The item and the user's edits stay, so the user can try again; it was
  // not sent this time (a send noted before the last quit stands).
  if (store_) {
    const auto earlier = sentBefore_.find(itemId);
    store_->unmark(itemId, earlier == sentBefore_.end() ? std::nullopt : std::optional(earlier->second.sending));
  }
  auto items = queue_.get();
  for (auto& item : items) {
    if (item.id != itemId) continue;
    item.fields = std::move(fields);
    keepInStore(item);
  }
  queue_.set(items);
  if (const auto presented = presented_.get(); presented && presented->id == itemId) {
    for (const auto& item : items) {
      if (item.id == itemId) presented_.set(item);
    }
    reviewNotice_.set("Metrics weren't saved. " + *failure + " Your edits are kept.");
  }
  status_.set("Metrics weren't saved. " + *failure);
  submitting_.set(false);
}

}  // namespace bv
