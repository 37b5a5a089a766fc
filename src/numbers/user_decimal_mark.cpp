/*
 * Asks the C library for the radix character of LC_NUMERIC through a locale object made for this
 * call and freed after it, and maps that character to a comma or a period.
 */
#include "numbers/user_decimal_mark.h"

#include <langinfo.h>
#include <locale.h>

#include <string>
#include <string_view>

#include "core/log/log.h"

namespace bv {

metric_number::DecimalMark decimalMarkOfLocale(const char* name) {
  const locale_t locale = ::newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) {
    log::info(log::domain::evidence, std::string("the number locale ") + (*name ? name : "of the environment") +
                                         " is not installed; numbers are read with a decimal period");
    return metric_number::DecimalMark::period;
  }
  // The text belongs to the locale: copied before it goes.
  const std::string radix = ::nl_langinfo_l(RADIXCHAR, locale);
  ::freelocale(locale);
  // Only a radix that is exactly one comma gives comma; any other radix, including a multibyte
  // one, gives period.
  return radix == "," ? metric_number::DecimalMark::comma : metric_number::DecimalMark::period;
}

metric_number::DecimalMark userDecimalMark() { return decimalMarkOfLocale(""); }

}  // namespace bv
