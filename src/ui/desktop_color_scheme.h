#pragma once

#include <gtkmm.h>

#include <functional>
#include <optional>

#include "theme/color_scheme_portal.h"

namespace bv {

// Whether the desktop asks apps for their dark look, and its changes: the
// portal's preference when it gives one, else what the toolkit's own
// settings said at start (the dark-variant setting or a dark theme). Main
// thread; make it before anything sets the toolkit's dark variant.
class DesktopColorScheme {
 public:
  // `changed` runs on each change of prefersDark() after construction. The
  // portal outlives this object.
  DesktopColorScheme(ColorSchemePortal& portal, std::function<void(bool)> changed);
  ~DesktopColorScheme();
  DesktopColorScheme(const DesktopColorScheme&) = delete;
  DesktopColorScheme& operator=(const DesktopColorScheme&) = delete;

  bool prefersDark() const;

 private:
  void update(const std::function<void()>& change);

  ColorSchemePortal& portal_;
  std::function<void(bool)> changed_;
  bool desktopPreferDarkFlag_ = false;
  bool toolkitPrefersDark_ = false;
  std::optional<bool> portalPrefersDark_;
  sigc::connection themeName_;
};

}  // namespace bv
