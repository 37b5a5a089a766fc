#include "app/shell/panel_services.h"

#include "app/shell/notice_dialog.h"

namespace bv {

void AppPanelServices::showQuickCapture() { actions_.notice(unavailableFeatureText("Quick Capture")); }

void AppPanelServices::beginScreenCapture() { actions_.notice(unavailableFeatureText("Screen capture")); }

void AppPanelServices::openURL(const std::string& url) {
  // A failure is the opener's to log.
  urls_.open(url);
}

HUDPanelComputerUse::HUDPanelComputerUse(MainQueue& queue, ComputerUseHUDController& hud)
    : hud_(hud), armed_(queue, hud.controller().state.get().isArmed()) {
  following_ = hud_.controller().state.subscribe([this](const SessionState& state) { armed_.set(state.isArmed()); });
}

}  // namespace bv
