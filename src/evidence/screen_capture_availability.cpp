/*
 * Works out why screen capture is blocked, if it is, and derives an observable of that answer from
 * the desktop's reason and the pairing state.
 */
#include "evidence/screen_capture_availability.h"

#include <utility>

#include "core/concurrency/observable_operators.h"
#include "evidence/screen_capture_center.h"

namespace bv {

std::optional<std::string> screenCaptureBlocked(const std::optional<std::string>& desktopReason, bool paired) {
  // The desktop's reason wins over pairing, so an unpaired device with a desktop reason shows the
  // desktop's text.
  if (desktopReason) return desktopReason;
  if (!paired) return std::string(screen_capture_texts::kNeedsPairing);
  return std::nullopt;
}

Observable<std::optional<std::string>> screenCaptureAvailability(
    const Observable<std::optional<std::string>>& desktopReason, const Observable<bool>& paired) {
  using Blocked = std::optional<std::string>;
  using detail::ObservableAccess;
  auto reason = ObservableAccess::state(desktopReason);
  auto pairing = ObservableAccess::state(paired);
  // Gives none when the recomputed reason equals the current value, and otherwise the new value.
  const auto compute = [reason, pairing](const Blocked& current) -> std::optional<Blocked> {
    Blocked next = screenCaptureBlocked(reason->get(), pairing->get());
    if (next == current) return std::nullopt;
    return std::optional<Blocked>(std::in_place, std::move(next));
  };
  // The starting value comes from both states' values at this moment.
  return detail::derived<Blocked>(compute, screenCaptureBlocked(reason->get(), pairing->get()), reason, pairing);
}

}  // namespace bv
