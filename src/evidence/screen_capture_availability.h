#pragma once

#include <optional>
#include <string>

#include "core/concurrency/observable.h"

namespace bv {

// Why no screen capture can be taken now, or none when one can: the
// desktop's reason first (no portal, no X11), then this computer's pairing,
// since a capture is saved to a paired workspace. The one rule the menus,
// the tray and the quick capture panel follow.
std::optional<std::string> screenCaptureBlocked(const std::optional<std::string>& desktopReason, bool paired);

// The same, kept current from the screen capture center's reason and the
// runner's pairing. Main thread for subscribers.
Observable<std::optional<std::string>> screenCaptureAvailability(
    const Observable<std::optional<std::string>>& desktopReason, const Observable<bool>& paired);

}  // namespace bv
