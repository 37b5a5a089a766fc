#pragma once

#include <stop_token>

#include "api/identity/owner_confirming.h"
#include "core/settings/defaults.h"

namespace bv {

// The user default that makes saving metrics ask for the owner first. The
// settings window writes it; the capture confirmation and the evidence review
// read it before they save.
inline constexpr const char* kRequireDeviceAuthKey = "BvRequireDeviceAuth";

// What the owner is asked, and what is shown when they do not confirm.
inline constexpr const char* kOwnerConfirmationReason = "Save these metrics to your weekly review";
// The desktop confirms the owner by their password (polkit).
inline constexpr const char* kOwnerConfirmationNeededText =
    "Confirmation needs your password. Nothing was sent — try again when ready.";

// Whether saving metrics asks for the owner; absent counts as no.
bool requiresOwnerConfirmation(const Defaults& defaults);
void setRequiresOwnerConfirmation(Defaults& defaults, bool required);

// True when the metrics may be saved: at once when the setting is off,
// otherwise only when the owner confirms. Blocks while the owner is asked, so
// it runs on a worker thread; a stop throws Cancelled.
bool ownerAllowsSaving(const Defaults& defaults, const OwnerConfirming& owner, std::stop_token stop);

}  // namespace bv
