#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "localtools/approved_folder.h"
#include "localtools/local_command_approval.h"

namespace bv {

// The folder-approval prompt the app installs on the store. Blocks the calling
// tool thread while the prompt is on screen.
class FolderApprovalPrompting {
 public:
  virtual ~FolderApprovalPrompting() = default;
  // Lets the user pick one folder, mentioning `requestedName` when there is
  // one; approves it through LocalWorkspaceStore::addFolder and returns the
  // new folder. None when the user cancels or approving fails.
  virtual std::optional<ApprovedFolder> promptForFolder(const std::optional<std::string>& requestedName) = 0;
};

// The command and action prompt. Blocks the calling tool thread.
class CommandApprovalPrompting {
 public:
  virtual ~CommandApprovalPrompting() = default;
  // A request with an action asks about that action; one without asks about
  // running the exact executable with the exact arguments in the directory.
  virtual LocalCommandApprovalDecision promptForCommand(const LocalCommandApprovalRequest& request) = 0;
};

// Logs, from the handler of a prompt's failure, what failed and `next`; a
// failed prompt counts as a decline. The prompt's question, which quotes the
// tool's input, is left out.
void logFailedApprovalPrompt(std::string_view next);

}  // namespace bv
