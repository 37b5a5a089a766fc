#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/time/date.h"

namespace bv::panel_text {

inline constexpr std::string_view kActiveOnThisMac = "Active on this computer";
inline constexpr std::string_view kNeedsYou = "Needs you";
inline constexpr std::string_view kQuickActions = "Quick actions";
inline constexpr std::string_view kThisMac = "This computer";
inline constexpr std::string_view kMacBadge = "Local";
inline constexpr std::string_view kNothingNeedsYou = "Nothing needs you";
inline constexpr std::string_view kOpen = "Open";
inline constexpr std::string_view kStop = "Stop";
inline constexpr std::string_view kStopLabel = "Stop active local work";
inline constexpr std::string_view kReview = "Review";
inline constexpr std::string_view kReviewLabelPrefix = "Review capture from ";
inline constexpr std::string_view kOpenRunLabelPrefix = "Open run ";
inline constexpr std::string_view kQuickCapture = "Quick Capture";
inline constexpr std::string_view kCaptureScreen = "Capture Screen";
inline constexpr std::string_view kArmed = "Armed";
inline constexpr std::string_view kControl = "Control";
inline constexpr std::string_view kRuns = "Runs";
inline constexpr std::string_view kPauseThisMac = "Pause this computer";
inline constexpr std::string_view kResumeThisMac = "Resume this computer";
inline constexpr std::string_view kOpenBrivanta = "Open Brivanta";
inline constexpr std::string_view kSettings = "Settings…";
inline constexpr std::string_view kSettingsLabel = "Settings";
inline constexpr std::string_view kOpenInBrowser = "Open in Browser";
inline constexpr std::string_view kQuitBrivanta = "Quit Brivanta";

// A section's label as shown: its title upper-cased.
std::string sectionLabel(std::string_view title);

// What the tray's count counts, for its tooltip: "1 capture to review ·
// 2 runs wait for your input"; empty when nothing needs the user.
std::string needsYouSummary(std::size_t stagedCaptures, std::size_t inputRequests);

// How long ago `then` was, counted in the largest two units: "5 sec",
// "2 min, 5 sec", "1 hr, 3 min", "2 days, 4 hr". A time ahead reads as 0 sec.
std::string relativeTime(Date then, Date now);

}  // namespace bv::panel_text
