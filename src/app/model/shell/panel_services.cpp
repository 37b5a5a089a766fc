/*
 * Routes tray panel actions to the app's callbacks. A missing capture action shows a notice naming
 * the feature instead. A missing review action does nothing, and the opener's result is ignored.
 */
#include "app/model/shell/panel_services.h"

namespace bv {

std::string unavailableFeatureText(std::string_view feature) {
  return std::string(feature) + " isn’t available in this version of Brivanta yet.";
}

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

void AppPanelServices::showEvidenceReview() {
  if (actions_.evidenceReview) actions_.evidenceReview();
}

void AppPanelServices::openURL(const std::string& url) {
  // A failure is the opener's to log.
  urls_.open(url);
}

}  // namespace bv
