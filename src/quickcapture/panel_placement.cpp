/*
 * Centres the panel across the work area; its top sits 120 down, or higher, leaving 40 below.
 */
#include "quickcapture/panel_placement.h"

#include <algorithm>

namespace bv {

ScreenPoint quickCapturePanelOrigin(const ScreenRect& workArea, int panelWidth, int panelHeight) {
  return {workArea.x + workArea.width / 2 - panelWidth / 2,
          workArea.y + std::min(120, workArea.height - panelHeight - 40)};
}

}  // namespace bv
