/*
 * Reads and writes the owner-confirmation setting in the user defaults, and gates saving on it so
 * the owner is asked only while the setting is on.
 */
#include "api/identity/owner_confirmation.h"

#include <utility>

namespace bv {

bool requiresOwnerConfirmation(const Defaults& defaults) {
  return defaults.boolean(kRequireDeviceAuthKey).value_or(false);
}

void setRequiresOwnerConfirmation(Defaults& defaults, bool required) {
  defaults.setBool(kRequireDeviceAuthKey, required);
}

bool ownerAllowsSaving(const Defaults& defaults, const OwnerConfirming& owner, std::stop_token stop) {
  if (!requiresOwnerConfirmation(defaults)) return true;
  return owner.verify(kOwnerConfirmationReason, std::move(stop));
}

}  // namespace bv
