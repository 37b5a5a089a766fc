#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/concurrency/cancelled.h"
#include "core/concurrency/clock.h"
#include "core/json/json_value.h"
#include "localtools/desktop/mac_capability_store.h"
#include "localtools/desktop/mac_event_storing.h"
#include "localtools/desktop/mac_notifying.h"
#include "localtools/desktop/mac_rate_limiter.h"
#include "localtools/desktop/mac_searching.h"
#include "localtools/desktop/mac_shortcuts_running.h"
#include "localtools/local_command_approval.h"
#include "localtools/local_tool_name.h"
#include "localtools/local_workspace_store.h"
#include "localtools/mac_capability_executing.h"
#include "localtools/tool_input.h"

namespace bv {

// Runs the seven "mac_" tools. Keeps no state between calls: any number may
// run at once. Every call runs on the calling tool thread and blocks it.
class MacCapabilityExecutor final : public MacCapabilityExecuting {
 public:
  struct Collaborators {
    std::shared_ptr<LocalWorkspaceStore> store;
    std::shared_ptr<MacCapabilityStore> preferences;
    std::shared_ptr<MacSearching> search;
    std::shared_ptr<MacShortcutsRunning> shortcuts;
    std::shared_ptr<MacEventStoring> events;
    std::shared_ptr<MacNotifying> notifier;
    std::shared_ptr<MacOpening> opener;
    std::shared_ptr<MacRateLimiter> rateLimiter;
    std::shared_ptr<Clock> clock;
    // The computer's time zone (hostTimeZone(), as LocalZone reads it) for
    // due dates.
    std::function<std::string()> timeZone;
  };

  explicit MacCapabilityExecutor(Collaborators parts) : parts_(std::move(parts)) {}

  // Switch, stop, then the tool. Throws MacCapabilityError, LocalAccessError
  // or bv::Cancelled.
  JSONValue execute(LocalToolName tool, const ToolInput& input, std::stop_token stop) override;

  // Runs blocking work with the call's stop; a stop noticed once it returned
  // drops its value.
  template <class Work>
  static auto background(const std::stop_token& stop, Work&& work) {
    auto value = std::forward<Work>(work)(stop);
    throwIfCancelled(stop);
    return value;
  }

  // The user's "Allow Once" for one action; then the switch is read again.
  void requireApproval(LocalToolName tool, const MacActionApproval& approval, const std::string& what,
                       const std::stop_token& stop);

  // The installed shortcuts: valid names, first of each, and whether the
  // listing was cut. Checks no switch.
  MacShortcutListing installedShortcuts(std::stop_token stop);

  static const std::vector<std::string>& skippedDirectoryNames();

  // The tools.
  JSONValue spotlightSearch(const ToolInput& input, const std::stop_token& stop);
  JSONValue listShortcuts(const std::stop_token& stop);
  JSONValue runShortcut(const ToolInput& input, const std::stop_token& stop);
  JSONValue calendarUpcoming(const ToolInput& input, Date now, const std::stop_token& stop);
  JSONValue createReminder(const ToolInput& input, const std::stop_token& stop);
  JSONValue notify(const ToolInput& input, const std::stop_token& stop);
  JSONValue open(const ToolInput& input, const std::stop_token& stop);

 private:
  void requireEventAccess(MacEventEntity entity, const std::stop_token& stop);
  void requireAllowed(const std::string& name) const;

  Collaborators parts_;
};

}  // namespace bv
