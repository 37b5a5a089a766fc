#pragma once

#include <optional>
#include <string>

#include "app/model/app/app_phase.h"

namespace bv {

// What the main window shows over the web workspace for a phase.
struct MainWindowScreen {
  enum class Overlay { connectingLaunching, connectingSigningIn, welcome, failure, setupWizard, none };
  Overlay overlay = Overlay::connectingLaunching;
  std::optional<std::string> notice;  // welcome only
  std::string message;                // failure only
  // The web layer shows and takes input; otherwise it stays loaded, hidden.
  bool webVisible = false;
  bool operator==(const MainWindowScreen&) const = default;
};

MainWindowScreen mainWindowScreen(const AppPhase& phase, bool showMacSetup);

// Screens change with a 0.2 s cross-fade, or at once with reduced motion.
inline unsigned overlayTransitionMilliseconds(bool reduceMotion) { return reduceMotion ? 0 : 200; }

}  // namespace bv
