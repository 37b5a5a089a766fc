/*
 * Maps each tool between its enumeration value, its wire name and, for Mac tools, the capability
 * it needs, all from one constant table. Lookup by value indexes the table directly; lookup by
 * name scans it.
 */
#include "localtools/local_tool_name.h"

#include <iterator>

namespace bv {
namespace {

struct ToolEntry {
  std::string_view rawValue;
  LocalToolName tool;
  std::optional<MacCapability> capability;
};

// Row i must describe the enumerator whose value is i; a row added out of order fails the
// static_assert below at compile time instead of misbehaving at run time.
constexpr ToolEntry kTools[] = {
    {"local_list_files", LocalToolName::local_list_files, std::nullopt},
    {"local_read_file", LocalToolName::local_read_file, std::nullopt},
    {"local_search_files", LocalToolName::local_search_files, std::nullopt},
    {"local_write_file", LocalToolName::local_write_file, std::nullopt},
    {"local_edit_file", LocalToolName::local_edit_file, std::nullopt},
    {"local_git_status", LocalToolName::local_git_status, std::nullopt},
    {"local_git_diff", LocalToolName::local_git_diff, std::nullopt},
    {"local_run_command", LocalToolName::local_run_command, std::nullopt},
    {"mac_spotlight_search", LocalToolName::mac_spotlight_search, MacCapability::spotlight},
    {"mac_list_shortcuts", LocalToolName::mac_list_shortcuts, MacCapability::shortcuts},
    {"mac_run_shortcut", LocalToolName::mac_run_shortcut, MacCapability::shortcuts},
    {"mac_calendar_upcoming", LocalToolName::mac_calendar_upcoming, MacCapability::calendar},
    {"mac_create_reminder", LocalToolName::mac_create_reminder, MacCapability::reminders},
    {"mac_notify", LocalToolName::mac_notify, MacCapability::notifications},
    {"mac_open", LocalToolName::mac_open, MacCapability::open},
};

constexpr bool inDeclarationOrder() {
  for (size_t i = 0; i < std::size(kTools); ++i) {
    if (static_cast<size_t>(kTools[i].tool) != i) return false;
  }
  return true;
}
static_assert(inDeclarationOrder(), "entry() indexes the table by the enumeration's value");

const ToolEntry& entry(LocalToolName tool) { return kTools[static_cast<size_t>(tool)]; }

}  // namespace

std::optional<LocalToolName> localToolName(std::string_view rawValue) {
  // A linear scan over the fifteen rows; the first exact match wins, so names that differ only in
  // case find nothing.
  for (const ToolEntry& e : kTools) {
    if (e.rawValue == rawValue) return e.tool;
  }
  return std::nullopt;
}

std::string_view rawValue(LocalToolName tool) { return entry(tool).rawValue; }

// The local_ rows hold nullopt, which the executor reads as a file or command tool that needs
// folder resolution.
std::optional<MacCapability> macCapability(LocalToolName tool) { return entry(tool).capability; }

}  // namespace bv
