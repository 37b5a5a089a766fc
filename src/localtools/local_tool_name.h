#pragma once

#include <optional>
#include <string_view>

#include "localtools/mac_capability.h"

namespace bv {

// The fifteen tools a chat turn runs on this computer instead of the server.
enum class LocalToolName {
  local_list_files,
  local_read_file,
  local_search_files,
  local_write_file,
  local_edit_file,
  local_git_status,
  local_git_diff,
  local_run_command,
  mac_spotlight_search,
  mac_list_shortcuts,
  mac_run_shortcut,
  mac_calendar_upcoming,
  mac_create_reminder,
  mac_notify,
  mac_open,
};

// Exact, case-sensitive match of the wire name; anything else is no local tool.
std::optional<LocalToolName> localToolName(std::string_view rawValue);
std::string_view rawValue(LocalToolName tool);

// None for the "local_" tools: that, not the name's prefix, is what marks them.
std::optional<MacCapability> macCapability(LocalToolName tool);

}  // namespace bv
