/*
 * Forwards the tray panel's requests to the app's actions. A capture action that was not supplied,
 * and computer use before it exists, show an unavailable-feature notice instead.
 */
#include "app/shell/panel_services.h"

#include "app/shell/notice_dialog.h"

namespace bv {

void AppPanelServices::showQuickCapture() {
  if (actions_.quickCapture) {
    actions_.quickCapture();
  } else {
    actions_.notice(unavailableFeatureText("Quick Capture"));
  }
}

void AppPanelServices::beginScreenCapture() {
  if (actions_.screenCapture) {
    actions_.screenCapture();
  } else {
    actions_.notice(unavailableFeatureText("Screen capture"));
  }
}

void AppPanelServices::openURL(const std::string& url) {
  // A failure is the opener's to log.
  urls_.open(url);
}

void ComputerUseStandIn::show() { notice_(unavailableFeatureText("Computer use")); }

}  // namespace bv
