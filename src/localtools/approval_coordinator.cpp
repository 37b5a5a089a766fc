#include "localtools/approval_coordinator.h"

#include <exception>

#include "core/concurrency/cancelled.h"

namespace bv {
namespace {

// The prompter's answer; a prompt that failed gave no consent. A cancellation
// is handed back to be rethrown once waiting callers have their answer.
LocalCommandApprovalDecision ask(CommandApprovalPrompting& prompter, const LocalCommandApprovalRequest& request,
                                 std::exception_ptr& cancelled) {
  try {
    return prompter.promptForCommand(request);
  } catch (const Cancelled&) {
    cancelled = std::current_exception();
  } catch (...) {
    logFailedApprovalPrompt(request.action ? "the action is not taken" : "the command is not run");
  }
  return LocalCommandApprovalDecision::deny;
}

}  // namespace

bool CommandApprovalCoordinator::approve(const LocalCommandApprovalRequest& request,
                                         CommandApprovalPrompting& prompter) {
  std::exception_ptr cancelled;
  // Actions are asked every time and never remembered or shared.
  if (request.action) {
    const auto decision = ask(prompter, request, cancelled);
    if (cancelled) std::rethrow_exception(cancelled);
    return decision != LocalCommandApprovalDecision::deny;
  }

  const std::string key = sessionKey(request);
  std::promise<LocalCommandApprovalDecision> answer;
  std::shared_future<LocalCommandApprovalDecision> pending;
  {
    std::lock_guard lock(mutex_);
    if (approvedKeys_.contains(key)) return true;
    if (auto it = inFlight_.find(key); it != inFlight_.end()) {
      pending = it->second;
    } else {
      inFlight_.emplace(key, answer.get_future().share());
    }
    ++waiting_;
  }
  // Joining an open prompt for the same command: its answer decides this call
  // too, and only the caller that opened it records anything.
  if (pending.valid()) {
    const bool allowed = pending.get() != LocalCommandApprovalDecision::deny;
    std::lock_guard lock(mutex_);
    --waiting_;
    return allowed;
  }

  const LocalCommandApprovalDecision decision = ask(prompter, request, cancelled);
  {
    // Removing the prompt and remembering its answer happen together, so a
    // later request either finds the key approved or prompts anew.
    std::lock_guard lock(mutex_);
    inFlight_.erase(key);
    --waiting_;
    if (decision == LocalCommandApprovalDecision::allowForSession) approvedKeys_.insert(key);
  }
  answer.set_value(decision);
  if (cancelled) std::rethrow_exception(cancelled);
  return decision != LocalCommandApprovalDecision::deny;
}

std::size_t CommandApprovalCoordinator::waitingCallers() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

}  // namespace bv
