#pragma once

#include <string>
#include <string_view>

#include "core/time/date.h"
#include "core/time/local_zone.h"

namespace bv {

// A date and time as people read them: the medium date and the short time
// of the locale `localeName` (a POSIX name such as "de_DE.UTF-8"; empty:
// ICU's root), on the clock of `zone`.
std::string localDateTimeText(Date date, std::string_view localeName, const LocalZone& zone);

// The same in the user's locale for dates and times (LC_ALL, else LC_TIME,
// else LANG, as the C library reads them) and in the zone the app reads for
// everything else (hostTimeZone()), never ICU's own guess at it.
std::string localDateTimeText(Date date);

}  // namespace bv
