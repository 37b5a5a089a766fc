/*
 * Mirrors whether the HUD's session is armed: seeded from the current state, then updated by a
 * subscription held for this object's life.
 */
#include "app/shell/hud_panel_computer_use.h"

namespace bv {

HUDPanelComputerUse::HUDPanelComputerUse(MainQueue& queue, ComputerUseHUDController& hud)
    : hud_(hud), armed_(queue, hud.controller().state.get().isArmed()) {
  following_ = hud_.controller().state.subscribe([this](const SessionState& state) { armed_.set(state.isArmed()); });
}

}  // namespace bv
