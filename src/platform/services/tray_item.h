#pragma once

#include <functional>
#include <optional>
#include <string>

namespace bv {

// How the app's tray item looks.
struct TrayAppearance {
  std::string title;
  // A freedesktop icon name.
  std::string iconName;
  std::string toolTipTitle;
  std::string toolTipText;
  // Text beside the icon, where the tray shows one (the count); may be empty.
  std::string label;
  bool operator==(const TrayAppearance&) const = default;
};

// One entry of the tray item's context menu.
struct TrayMenuItem {
  std::string label;
  bool enabled = true;
  bool separator = false;
  // Runs on the main queue when the entry is chosen.
  std::function<void()> action;
  // Told to accessibility clients (why a disabled entry can't be chosen).
  std::string description = {};
};

// A click on the tray item.
struct TrayActivation {
  int x = 0;
  int y = 0;
  // The desktop's token for bringing a window forward, when it sent one.
  std::optional<std::string> activationToken;
};

}  // namespace bv
