#pragma once

#include <optional>
#include <string>
#include <vector>

namespace bv {

// The user's answer to a command prompt, in this order.
enum class LocalCommandApprovalDecision { allowOnce, allowForSession, deny };

// A Mac tool's action as the prompt shows it.
struct MacActionApproval {
  std::string title;   // the headline question
  std::string detail;  // the explanation under it
  bool operator==(const MacActionApproval&) const = default;
};

// What a command or action prompt is asked. For an action, only `command`
// (the tool's wire name) and `action` are set.
struct LocalCommandApprovalRequest {
  std::string command;                 // the command name as given (trimmed)
  std::string executablePath;          // the executable that will run
  std::vector<std::string> arguments;  // exactly as they will be passed
  std::string workingDirectory;
  std::optional<MacActionApproval> action;
  bool operator==(const LocalCommandApprovalRequest&) const = default;
};

// The key under which an exact command is remembered for the session: the
// executable, the working directory and every argument, each written as its
// length in characters, ":" and the text, joined by U+001F. The lengths keep
// "a b" as one argument apart from "a" and "b".
std::string sessionKey(const LocalCommandApprovalRequest& request);

}  // namespace bv
