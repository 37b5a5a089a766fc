#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quickcapture/quick_capture_outbox.h"

namespace bv {

inline constexpr std::string_view kQuickCaptureIntentTitle = "Quick Capture to Brivanta";
inline constexpr std::string_view kQuickCaptureSaved = "Saved to Brivanta Quick Capture.";
inline constexpr std::string_view kQuickCaptureNothing = "Nothing to capture.";

// The quick capture action of the desktop: adds the text as a task of the
// workspace, if one is known, and answers with the dialog text. Main thread.
std::string performQuickCaptureIntent(QuickCaptureOutbox& outbox, std::optional<std::string> workspaceSlug,
                                      std::string_view text);

}  // namespace bv
