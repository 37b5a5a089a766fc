/*
 * Drops the caller's own process and nameless entries, then sorts by name with an ICU collator for
 * the default locale. If no collator can be made, the filtered list is returned in the order
 * found.
 */
#include "computeruse/running_app_choice.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "core/log/log.h"

namespace bv {

std::vector<RunningAppChoice> pickerChoices(std::vector<RunningAppChoice> found, std::int32_t ownPid) {
  std::erase_if(found, [ownPid](const RunningAppChoice& c) { return c.pid == ownPid || c.name.empty(); });
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getDefault(), status));
  if (U_FAILURE(status) || !collator) {
    log::warning(log::domain::computeruse, "no collator for the user's language; applications are listed unsorted");
    return found;
  }
  // Secondary strength: accents count, letter case does not.
  collator->setStrength(icu::Collator::SECONDARY);
  // Stable, so two names that compare equal at this strength, such as ones differing only in
  // letter case, keep their found order.
  std::stable_sort(found.begin(), found.end(), [&](const RunningAppChoice& a, const RunningAppChoice& b) {
    UErrorCode compared = U_ZERO_ERROR;
    return collator->compareUTF8(a.name, b.name, compared) == UCOL_LESS;
  });
  return found;
}

}  // namespace bv
