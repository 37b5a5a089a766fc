/*
 * Ends the activity for a page off the server's origin; otherwise creates it once and rewrites its
 * address only when it changed.
 */
#include "app/model/app/handoff_advertiser.h"

namespace bv {

void HandoffAdvertiser::update(std::string_view current, const NavigationPolicy& policy) {
  if (!policy.isSameOrigin(current)) {
    invalidate();
    return;
  }
  if (!activity_) activity_ = Activity{"Brivanta", std::nullopt};
  if (activity_->webpageURL != current) activity_->webpageURL = std::string(current);
}

}  // namespace bv
