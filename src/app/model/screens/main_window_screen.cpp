/*
 * Maps each app phase to the overlay the main window shows. The welcome notice and the failure
 * message are carried only for their phases, and the web layer is visible only when signed in
 * without the setup wizard.
 */
#include "app/model/screens/main_window_screen.h"

namespace bv {

MainWindowScreen mainWindowScreen(const AppPhase& phase, bool showMacSetup) {
  using Overlay = MainWindowScreen::Overlay;
  switch (phase.kind) {
    case AppPhase::Kind::starting: return {Overlay::connectingLaunching, std::nullopt, {}, false};
    case AppPhase::Kind::welcome: return {Overlay::welcome, phase.notice, {}, false};
    case AppPhase::Kind::finishingSignIn: return {Overlay::connectingSigningIn, std::nullopt, {}, false};
    case AppPhase::Kind::failed: return {Overlay::failure, std::nullopt, phase.message, false};
    case AppPhase::Kind::signedIn:
      if (showMacSetup) return {Overlay::setupWizard, std::nullopt, {}, false};
      return {Overlay::none, std::nullopt, {}, true};
  }
  // Reached only for a kind outside the enum; the default struct shows the launching overlay with
  // the web hidden.
  return {};
}

}  // namespace bv
