#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace bv {

// The tray item's label: a count of what needs the user, or an icon that
// says whether this computer is working.
struct MenuBarLabel {
  std::optional<std::string> text;  // the count, when there is one
  std::string symbol;               // the platform symbol name
  bool operator==(const MenuBarLabel&) const = default;
};

MenuBarLabel menuBarLabel(std::size_t stagedCaptures, std::size_t inputRequests, bool hasActiveWork);

}  // namespace bv
