#pragma once

#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "localtools/approval_prompting.h"
#include "localtools/local_command_approval.h"

namespace bv {

// Asks the user about exact commands: one prompt per exact command at a time,
// whose answer serves every caller waiting for it, and "allow for session"
// remembered until the app quits.
class CommandApprovalCoordinator {
 public:
  // True when the command may run. Blocks while a prompt is open; the lock is
  // never held across the prompt. A prompter that fails counts as a denial;
  // only a cancellation from the prompter is passed on.
  bool approve(const LocalCommandApprovalRequest& request, CommandApprovalPrompting& prompter);

  // Callers now waiting for an answer, those that opened a prompt included.
  std::size_t waitingCallers() const;

 private:
  mutable std::mutex mutex_;
  std::size_t waiting_ = 0;
  std::set<std::string> approvedKeys_;
  std::map<std::string, std::shared_future<LocalCommandApprovalDecision>> inFlight_;
};

}  // namespace bv
