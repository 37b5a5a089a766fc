/*
 * Lets worker threads ask the user for a folder or a command approval and block until the main
 * thread's dialog answers. ask() queues an Ask, posts showNext() and waits on the condition
 * variable; showNext() puts at most one dialog on screen, and its answer runs answered(), which
 * wakes waiters and posts the next. The mutex guards the queue, the on-screen ask, the shut-down
 * flag and each ask's done flag.
 */
#include "app/model/prompts/approval_prompts.h"

#include <exception>
#include <string>

#include "core/concurrency/cancelled.h"
#include "core/log/log.h"

namespace bv {

struct ApprovalPrompts::Ask {
  // Shows the dialog; calls `finished` once it has stored its answer.
  std::function<void(ApprovalDialogs&, std::function<void()> finished)> show;
  bool done = false;  // guarded by the prompts' mutex
};

// The shared_ptr ownership is what lets the weak_from_this() captures in posted closures lock; a
// closure that runs after the object is gone does nothing.
std::shared_ptr<ApprovalPrompts> ApprovalPrompts::create(MainQueue& queue, std::shared_ptr<ApprovalDialogs> dialogs,
                                                         std::weak_ptr<LocalWorkspaceStore> store,
                                                         std::function<bool()> isMainThread) {
  return std::shared_ptr<ApprovalPrompts>(
      new ApprovalPrompts(queue, std::move(dialogs), std::move(store), std::move(isMainThread)));
}

ApprovalPrompts::ApprovalPrompts(MainQueue& queue, std::shared_ptr<ApprovalDialogs> dialogs,
                                 std::weak_ptr<LocalWorkspaceStore> store, std::function<bool()> isMainThread)
    : queue_(queue), dialogs_(std::move(dialogs)), store_(std::move(store)), isMainThread_(std::move(isMainThread)) {}

template <class Answer>
std::optional<Answer> ApprovalPrompts::ask(std::function<void(ApprovalDialogs&, std::function<void(Answer)>)> show) {
  // Waiting here on the main thread would block the very queue that must show the dialog, so the
  // request is refused at once; an empty isMainThread function skips this test.
  if (isMainThread_ && isMainThread_()) {
    log::error(log::domain::app, "an approval was asked on the main thread; it is declined");
    return std::nullopt;
  }
  // Written on the main thread before `finished` takes the mutex, read here
  // after waiting under it.
  auto answer = std::make_shared<std::optional<Answer>>();
  auto request = std::make_shared<Ask>();
  request->show = [show = std::move(show), answer](ApprovalDialogs& dialogs, std::function<void()> finished) {
    show(dialogs, [answer, finished = std::move(finished)](Answer value) {
      *answer = std::move(value);
      finished();
    });
  };
  {
    std::lock_guard lock(mutex_);
    if (shutDown_) return std::nullopt;
    waiting_.push_back(request);
  }
  queue_.post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->showNext();
  });
  std::unique_lock lock(mutex_);
  // Woken by answered() or shutDown(); a shut-down before the answer gives none, even while a
  // dialog is still on screen.
  changed_.wait(lock, [&] { return request->done || shutDown_; });
  if (!request->done) return std::nullopt;
  return std::move(*answer);
}

void ApprovalPrompts::showNext() {
  std::shared_ptr<Ask> next;
  {
    std::lock_guard lock(mutex_);
    // One dialog at a time: while one is on screen, extra posted calls return, and answered()
    // posts the call that shows the next.
    if (shutDown_ || onScreen_ || waiting_.empty()) return;
    next = waiting_.front();
    waiting_.pop_front();
    onScreen_ = next;
  }
  dialogs_->activateApp();
  next->show(*dialogs_, [weak = weak_from_this(), next] {
    if (auto self = weak.lock()) self->answered(next);
  });
}

void ApprovalPrompts::answered(const std::shared_ptr<Ask>& ask) {
  {
    std::lock_guard lock(mutex_);
    // A second answer for the same ask is ignored.
    if (ask->done) return;
    ask->done = true;
    if (onScreen_ == ask) onScreen_.reset();
  }
  changed_.notify_all();
  // The next dialog comes on a later turn, outside this one's callback.
  queue_.post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->showNext();
  });
}

void ApprovalPrompts::shutDown() {
  bool wasOnScreen = false;
  {
    std::lock_guard lock(mutex_);
    shutDown_ = true;
    waiting_.clear();
    wasOnScreen = onScreen_ != nullptr;
  }
  changed_.notify_all();
  // Only an open dialog needs dismissing; it then answers none on the main queue, which answered()
  // records though its waiter has already returned.
  if (!wasOnScreen) return;
  queue_.post([dialogs = dialogs_] { dialogs->dismiss(); });
}

std::size_t ApprovalPrompts::pending() const {
  std::lock_guard lock(mutex_);
  return waiting_.size() + (onScreen_ ? 1 : 0);
}

std::optional<ApprovedFolder> ApprovalPrompts::promptForFolder(const std::optional<std::string>& requestedName) {
  if (store_.expired()) return std::nullopt;
  const std::string message = folderPromptMessage(requestedName);
  using Chosen = std::optional<std::filesystem::path>;
  const auto chosen = ask<Chosen>([message](ApprovalDialogs& dialogs, std::function<void(Chosen)> done) {
    dialogs.chooseFolder(message, std::string(kFolderPromptButton), std::move(done));
  });
  // None from ask() (asked on the main thread, or after shut-down) and a cancelled chooser are
  // both declines.
  if (!chosen || !*chosen) return std::nullopt;
  // The store is locked again after the wait, as it may have gone while the dialog was open.
  const auto store = store_.lock();
  if (!store) return std::nullopt;
  try {
    // A folder approved before is the one the agent gets, not a second row.
    if (auto approved = store->approvedFolderAt(**chosen)) {
      log::info(log::domain::app, "the chosen folder was approved before; the agent gets that one");
      return approved;
    }
    return store->addFolder(**chosen, std::nullopt, false);
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& error) {
    // The store counts it as a declined prompt; the agent hears that.
    log::warning(log::domain::app,
                 std::string("the chosen folder could not be approved: ") + error.what() + "; counted as a decline");
    return std::nullopt;
  }
}

LocalCommandApprovalDecision ApprovalPrompts::promptForCommand(const LocalCommandApprovalRequest& request) {
  const ApprovalAlert alert = approvalAlert(request);
  using Choice = std::optional<std::size_t>;
  const auto choice = ask<Choice>([alert](ApprovalDialogs& dialogs, std::function<void(Choice)> done) {
    dialogs.showAlert(alert, std::move(done));
  });
  // No answer, a closed alert or an index past the buttons all give deny; in a command alert,
  // index 1 gives allowForSession.
  if (!choice || !*choice || **choice >= alert.buttons.size()) return LocalCommandApprovalDecision::deny;
  return alert.buttons[**choice].decision;
}

}  // namespace bv
