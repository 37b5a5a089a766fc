#pragma once

#include <string>
#include <string_view>

namespace bv {

inline constexpr std::string_view kCaptureWaitingTitle = "Capture waiting for review";
inline constexpr std::string_view kCaptureResultTitle = "Chrome capture";
inline constexpr std::string_view kMacReadyTitle = "This computer is ready";
inline constexpr std::string_view kMacReadyBody = "Brivanta can keep working.";
inline constexpr std::string_view kNeedsThisMacTitle = "Brivanta needs this computer";
inline constexpr std::string_view kUnreachableBody = "Waiting for Brivanta — check your connection.";
inline constexpr std::string_view kIncompatibleBody = "This computer's app version is too old for the current run.";
inline constexpr std::string_view kNeedsInputTitle = "Brivanta needs input";

// " · ": a space, the middle dot and a space.
inline constexpr std::string_view kMiddleDotSeparator = " \u00B7 ";

// The page title, the separator and the origin; the origin alone when the
// title is empty.
std::string captureNotificationBody(std::string_view origin, std::string_view title);

// The run title, the separator and the workspace name.
std::string inputRequestNotificationBody(std::string_view runTitle, std::string_view workspaceName);

}  // namespace bv
