#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "localtools/local_command_approval.h"

namespace bv {

// How long one shown text (a name, a path, an argument) may be, in
// characters, before the rest is left out with a visible note.
inline constexpr std::size_t kPromptTextLimit = 300;
// How many arguments a command prompt lists before it says how many more.
inline constexpr std::size_t kPromptArgumentLimit = 40;

// Text from the agent as an approval prompt shows it: every control,
// format, line- and paragraph-separator character written as a visible
// escape ("\n", "\t", "\r", "\\" for a backslash, otherwise "U+XXXX"), so
// that a name or an argument cannot hide a line or reorder what the user
// reads; ill-formed UTF-8 shows as U+FFFD. Longer than `limit` characters,
// the text is cut and "… (N more characters)" says how much was left out.
// Only the display changes: what runs is the request as it stands.
std::string visiblePromptText(std::string_view text, std::size_t limit = kPromptTextLimit);

// The same for an action's detail, which the app composes in lines: line
// feeds stay line breaks, everything else is escaped as above.
inline constexpr std::size_t kPromptDetailLimit = 2000;
std::string visiblePromptDetail(std::string_view text, std::size_t limit = kPromptDetailLimit);

// The folder chooser's message for the name the agent asked for.
std::string folderPromptMessage(const std::optional<std::string>& requestedName);
// The folder chooser's confirm button.
inline constexpr std::string_view kFolderPromptButton = "Approve Folder";

// One alert of a command or action prompt: what it says and its buttons in
// order, each with the answer it gives. The last button is the destructive
// one; closing the alert any other way answers `deny`.
struct ApprovalAlert {
  struct Button {
    std::string title;
    LocalCommandApprovalDecision decision;
    bool operator==(const Button&) const = default;
  };
  std::string message;
  std::string informativeText;
  std::vector<Button> buttons;
  bool operator==(const ApprovalAlert&) const = default;
};

ApprovalAlert approvalAlert(const LocalCommandApprovalRequest& request);

}  // namespace bv
