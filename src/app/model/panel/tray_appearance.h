#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/services/tray_item.h"

namespace bv {

// The tray item for the tray label: the count (when there is one) beside the
// symbol's icon, in the title, the tooltip and the text next to the icon.
TrayAppearance trayAppearance(const std::optional<std::string>& count, std::string_view symbol);

}  // namespace bv
