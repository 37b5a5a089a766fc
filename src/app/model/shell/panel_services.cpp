#include "app/model/shell/panel_services.h"

#include "app/views/notice_dialog.h"

namespace bv {

void AppPanelServices::showQuickCapture() { actions_.notice(unavailableFeatureText("Quick Capture")); }

void AppPanelServices::beginScreenCapture() { actions_.notice(unavailableFeatureText("Screen capture")); }

void AppPanelServices::openURL(const std::string& url) {
  // A failure is the opener's to log.
  urls_.open(url);
}

void ComputerUseStandIn::show() { notice_(unavailableFeatureText("Computer use")); }

}  // namespace bv
