#pragma once

#include <functional>
#include <string>

namespace bv {

// One item of the app's launcher menu, which the tray item shows.
struct DockMenuItem {
  enum class Kind { status, separator, action };
  Kind kind = Kind::action;
  std::string title;
  bool enabled = false;
  std::function<void()> action;  // none for the status line and separators

  static DockMenuItem separator() { return {Kind::separator, {}, false, {}}; }
};

}  // namespace bv
