#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "computeruse/ax_records.h"
#include "computeruse/computer_use_action.h"
#include "computeruse/computer_use_session.h"
#include "computeruse/running_app_choice.h"

namespace bv {

// Everything the computer-use panel shows, as plain values; the GTK view
// draws it and decides nothing.
struct HUDContent {
  enum class Tone { armed, stopped, idle, warning };
  struct StepRow {
    std::string index;  // "#3"
    std::string summary;
    bool operator==(const StepRow&) const = default;
  };

  std::vector<RunningAppChoice> apps;
  std::optional<std::int32_t> selectedPid;
  bool observeEnabled = false;
  // While armed the stop button stands where the arm button was.
  bool showsStop = false;
  bool armEnabled = false;
  std::string status;
  Tone tone = Tone::idle;
  // The armed session's one-line label.
  std::optional<std::string> statusDetail;
  // The last observation's summary: "Observed: …" and "Nodes: …".
  std::optional<std::string> observed;
  std::optional<std::string> nodes;
  std::optional<std::string> errorText;
  // Newest first, at most 12; empty shows kNoSteps.
  std::vector<StepRow> steps;
  // Said when no key monitor reaches other applications.
  std::optional<std::string> killSwitchNotice;

  bool operator==(const HUDContent&) const = default;
};

inline constexpr const char* kHUDTitle = "Brivanta Computer Use";
inline constexpr const char* kRecentSteps = "Recent Steps";
inline constexpr const char* kNoSteps = "No Tier 1 actions executed yet.";
inline constexpr const char* kObserveButton = "Observe App (Tier 0)";
inline constexpr const char* kArmButton = "Arm Session (Tier 1)";
inline constexpr const char* kStopButton = "Stop Now (Esc / Ctrl+.)";
inline constexpr const char* kRefreshButton = "Refresh";
// Where the accessibility bus is switched on here: the desktop's
// accessibility settings, which a screen reader also turns on.
inline constexpr const char* kAccessibilityRemedy = "Turn on a screen reader or Settings › Accessibility.";
inline constexpr const char* kLocalKillSwitchOnly =
    "The kill switch works only while this panel has the keyboard: other applications' keys cannot be watched here.";

// What the panel's state gives on screen.
struct HUDState {
  std::vector<RunningAppChoice> apps;
  std::optional<std::int32_t> selectedPid;
  SessionState session;
  std::optional<std::string> currentStepLabel;
  std::optional<ObservedWindowState> lastObservation;
  std::vector<ComputerUseStepLog> stepLog;
  std::optional<std::string> errorText;
  bool trusted = false;
  // An observation or arming is under way.
  bool busy = false;
  bool globalKillSwitch = false;
};
HUDContent hudContent(const HUDState& state);

// Text from another application as one line of plain text: control
// characters become spaces and it is cut to a length a panel can show.
std::string displayLine(const std::string& text);

}  // namespace bv
