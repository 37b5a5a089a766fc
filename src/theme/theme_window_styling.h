#pragma once

#include "theme/theme_look.h"

namespace bv {

// What draws a look on every window of the app (the GTK side's style sheets
// and light or dark variant). Main thread.
class ThemeWindowStyling {
 public:
  virtual ~ThemeWindowStyling() = default;
  virtual void applyLook(const ThemeLook& look) = 0;
};

}  // namespace bv
