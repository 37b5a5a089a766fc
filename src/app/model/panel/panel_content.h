#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/model/app/pairing_row.h"
#include "app/model/app/still_listed_notice.h"

namespace bv {

struct PanelButton {
  std::string title;
  std::string accessibilityLabel;
  bool enabled = true;
  bool operator==(const PanelButton&) const = default;
};

// The work this computer does now.
struct PanelActiveWork {
  std::string runId;
  std::string statusLabel;
  // How long ago it started ("2 min, 5 sec").
  std::string startedText;
  PanelButton open;
  PanelButton stop;
  bool operator==(const PanelActiveWork&) const = default;
};

// One row of the needs-you section: a capture waiting for review or a
// request waiting for input.
struct PanelRow {
  enum class Kind { capture, request };
  Kind kind = Kind::capture;
  // The capture's identity, or the request's run id.
  std::string target;
  std::string title;
  std::string detail;
  PanelButton button;
  bool operator==(const PanelRow&) const = default;
};

struct PanelQuickAction {
  enum class Kind { quickCapture, captureScreen, computerUse, runs };
  Kind kind = Kind::quickCapture;
  std::string title;
  std::string symbol;
  bool enabled = true;
  // Tinted green instead of the panel's tint.
  bool armed = false;
  // Why it cannot be pressed, as its tooltip says; empty when it can.
  std::string unavailableReason;
  bool operator==(const PanelQuickAction&) const = default;
};

struct PanelFooterButton {
  enum class Kind { openBrivanta, settings, openInBrowser, quit };
  Kind kind = Kind::openBrivanta;
  PanelButton button;
  bool operator==(const PanelFooterButton&) const = default;
};

// Everything the panel shows, top to bottom.
struct PanelContent {
  // The tint of the controls; none: the desktop's accent colour.
  std::optional<std::string> tintHex;
  // Present only while a step runs here.
  std::optional<PanelActiveWork> activeWork;
  // Captures first, then requests.
  std::vector<PanelRow> needsYou;
  bool nothingNeedsYou = true;
  std::vector<std::string> intakeStatusLines;
  std::vector<PanelQuickAction> quickActions;
  std::string statusText;
  std::optional<std::string> pairedWorkspaceSlug;
  // Under the status while signed in on an unpaired computer.
  PairingRow pairing;
  // While a workspace still lists a device of this computer.
  std::optional<StillListedNotice> stillListed;
  PanelButton pauseButton;
  // Why the pause button is off, where it is not simply that this computer is not paired.
  std::string pauseUnavailableReason;
  std::vector<PanelFooterButton> footer;
  bool operator==(const PanelContent&) const = default;
};

}  // namespace bv
