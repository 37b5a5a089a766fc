#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/services/tray_item.h"

namespace bv {

// The tray item for the tray label: the count (when there is one) beside the
// symbol's icon, in the title and the text next to the icon; the tooltip
// says what it counts (`needs`, as needsYouSummary() words it).
TrayAppearance trayAppearance(const std::optional<std::string>& count, std::string_view symbol, std::string_view needs);

}  // namespace bv
