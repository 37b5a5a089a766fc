#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// One item of the app's launcher menu, which the tray item shows.
struct DockMenuItem {
  enum class Kind { status, separator, action };
  Kind kind = Kind::action;
  std::string title;
  bool enabled = false;
  std::function<void()> action;  // none for the status line and separators
  // Why a disabled action can't be chosen now, for whoever reads the menu
  // aloud; empty when it can.
  std::string whyDisabled = {};

  static DockMenuItem separator() { return {Kind::separator, {}, false, {}}; }
};

// A sentence said in the menu: status lines of at most `width` characters,
// broken between words (a menu line does not wrap).
std::vector<DockMenuItem> dockMenuSentence(std::string_view sentence, std::size_t width = 56);

// The menu with the features' items after its first block (the status line
// with what it says and offers), in a block of their own: never within a
// sentence said in lines.
void insertFeatureItems(std::vector<DockMenuItem>& menu, std::vector<DockMenuItem> features);

}  // namespace bv
