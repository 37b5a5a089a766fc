#pragma once

namespace bv {

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const ScreenRect&) const = default;
};

struct ScreenPoint {
  int x = 0;
  int y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

// Where the quick capture panel's top-left corner goes on a monitor's work
// area (top-left coordinates): centred across, 120 below the top, but with
// its bottom edge at least 40 above the work area's bottom.
ScreenPoint quickCapturePanelOrigin(const ScreenRect& workArea, int panelWidth, int panelHeight);

}  // namespace bv
