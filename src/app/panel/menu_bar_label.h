#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bv {

// The tray item's label: the count of what needs the user beside a symbol.
struct MenuBarLabel {
  std::optional<std::string> text;
  std::string symbol;
  bool operator==(const MenuBarLabel&) const = default;
};

// n = staged captures + input requests. n ≥ 1: n beside the filled grid;
// otherwise the grid alone, or the sparkle while a step runs here.
MenuBarLabel menuBarLabel(std::size_t stagedCaptures, std::size_t inputRequests, bool hasActiveWork);

// The tray item's title: the app's name, and the count when there is one.
std::string trayTitle(const MenuBarLabel& label);

}  // namespace bv
