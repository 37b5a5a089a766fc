/*
 * Dispatches a "mac_" tool call after the checks every tool shares, and gates single actions on
 * the user's approval. execute() maps the tool to its capability, refuses a tool with none,
 * refuses a capability whose switch is off, then checks the stop token before running the tool's
 * handler. requireApproval() asks the workspace store for a one-time approval and, once it is
 * granted, checks the stop and the switch again, since both can change while the prompt is open.
 */
#include "localtools/desktop/mac_capability_executor.h"

#include "localtools/desktop/mac_capability_error.h"

namespace bv {

JSONValue MacCapabilityExecutor::execute(LocalToolName tool, const ToolInput& input, std::stop_token stop) {
  const auto capability = macCapability(tool);
  // A tool outside the mac_ family has no capability and fails with "<raw name> is not a Mac
  // capability."
  if (!capability) throw MacCapabilityError::failed(std::string(rawValue(tool)) + " is not a Mac capability.");
  if (!parts_.preferences->isEnabled(*capability)) throw MacCapabilityError::turnedOff(*capability);
  throwIfCancelled(stop);
  switch (tool) {
    case LocalToolName::mac_spotlight_search: return spotlightSearch(input, stop);
    case LocalToolName::mac_list_shortcuts: return listShortcuts(stop);
    case LocalToolName::mac_run_shortcut: return runShortcut(input, stop);
    case LocalToolName::mac_calendar_upcoming: return calendarUpcoming(input, parts_.clock->now(), stop);
    case LocalToolName::mac_create_reminder: return createReminder(input, stop);
    case LocalToolName::mac_notify: return notify(input, stop);
    case LocalToolName::mac_open: return open(input, stop);
    default: break;
  }
  // A tool that maps to a capability but has no case above ends with the same failure as a tool
  // with none.
  throw MacCapabilityError::failed(std::string(rawValue(tool)) + " is not a Mac capability.");
}

void MacCapabilityExecutor::requireApproval(LocalToolName tool, const MacActionApproval& approval,
                                            const std::string& what, const std::stop_token& stop) {
  // A refusal names the action: "Opening the link" becomes "Opening the link was not approved on
  // the Mac, so nothing happened."
  if (!parts_.store->requestActionApproval(tool, approval)) throw MacCapabilityError::notApproved(what);
  throwIfCancelled(stop);
  // The user may have turned the capability off while the prompt was open.
  if (const auto capability = macCapability(tool); capability && !parts_.preferences->isEnabled(*capability)) {
    throw MacCapabilityError::turnedOff(*capability);
  }
}

const std::vector<std::string>& MacCapabilityExecutor::skippedDirectoryNames() {
  // Built once, on the first call, and shared by every caller; a function-local static is
  // initialized once even with concurrent callers.
  static const std::vector<std::string> names = {".git", "node_modules", "build", "dist", ".next"};
  return names;
}

}  // namespace bv
