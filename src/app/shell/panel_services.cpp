#include "app/shell/panel_services.h"

#include <cstdio>

#include "app/shell/notice_dialog.h"

namespace bv {

void AppPanelServices::showQuickCapture() { actions_.notice(unavailableFeatureText("Quick Capture")); }

void AppPanelServices::beginScreenCapture() { actions_.notice(unavailableFeatureText("Screen capture")); }

void AppPanelServices::openURL(const std::string& url) {
  if (!urls_.open(url)) std::fprintf(stderr, "Brivanta: could not open %s in the browser\n", url.c_str());
}

void ComputerUseStandIn::show() { notice_(unavailableFeatureText("Computer use")); }

}  // namespace bv
