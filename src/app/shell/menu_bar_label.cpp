/*
 * Chooses the tray label: the sum of staged captures and input requests as text with a filled
 * icon, or no text and an icon that shows whether work is active.
 */
#include "app/shell/menu_bar_label.h"

#include <array>
#include <charconv>

namespace bv {

MenuBarLabel menuBarLabel(std::size_t stagedCaptures, std::size_t inputRequests, bool hasActiveWork) {
  const std::size_t count = stagedCaptures + inputRequests;
  if (count >= 1) {
    std::array<char, 24> digits{};
    // For example, 2 captures and 1 request give "3".
    auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), count);
    return {std::string(digits.data(), end), "circle.grid.2x2.fill"};
  }
  return {std::nullopt, hasActiveWork ? "sparkle" : "circle.grid.2x2"};
}

}  // namespace bv
