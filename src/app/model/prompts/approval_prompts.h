#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/model/prompts/approval_dialogs.h"
#include "core/concurrency/main_queue.h"
#include "localtools/approval_prompting.h"
#include "localtools/local_workspace_store.h"

namespace bv {

// The folder and command prompts the app installs on the approved-folders
// store. The tool thread that asks is blocked until the user answers; the
// dialogs run on the main thread, one at a time in the order asked. Once
// shut down (the app quits), waiting and later prompts answer as declined.
class ApprovalPrompts final : public FolderApprovalPrompting,
                              public CommandApprovalPrompting,
                              public std::enable_shared_from_this<ApprovalPrompts> {
 public:
  // `isMainThread` tells the main thread, where a blocking prompt would
  // freeze the very loop that has to show it: asked there, prompts decline.
  static std::shared_ptr<ApprovalPrompts> create(MainQueue& queue, std::shared_ptr<ApprovalDialogs> dialogs,
                                                 std::weak_ptr<LocalWorkspaceStore> store,
                                                 std::function<bool()> isMainThread);

  std::optional<ApprovedFolder> promptForFolder(const std::optional<std::string>& requestedName) override;
  LocalCommandApprovalDecision promptForCommand(const LocalCommandApprovalRequest& request) override;

  // Any thread. Ends every wait and closes the open dialog.
  void shutDown();

  // Prompts asked and not yet answered, the one on screen included.
  std::size_t pending() const;

 private:
  struct Ask;
  using Show = std::function<void(const std::shared_ptr<Ask>&)>;

  ApprovalPrompts(MainQueue& queue, std::shared_ptr<ApprovalDialogs> dialogs, std::weak_ptr<LocalWorkspaceStore> store,
                  std::function<bool()> isMainThread);

  // Queues the dialog and blocks until it was answered; none when the
  // prompts were shut down first.
  template <class Answer>
  std::optional<Answer> ask(std::function<void(ApprovalDialogs&, std::function<void(Answer)>)> show);
  void enqueue(std::shared_ptr<Ask> ask);
  // Main thread: shows the next dialog when none is on screen.
  void showNext();
  void answered(const std::shared_ptr<Ask>& ask);

  MainQueue& queue_;
  const std::shared_ptr<ApprovalDialogs> dialogs_;
  const std::weak_ptr<LocalWorkspaceStore> store_;
  const std::function<bool()> isMainThread_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool shutDown_ = false;
  std::deque<std::shared_ptr<Ask>> waiting_;
  std::shared_ptr<Ask> onScreen_;
};

}  // namespace bv
