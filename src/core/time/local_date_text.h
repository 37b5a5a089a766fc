#pragma once

#include <string>
#include <string_view>

#include "core/time/date.h"

namespace bv {

// A date and time as people read them: the medium date and the short time
// of the locale `localeName` (a POSIX name such as "de_DE.UTF-8"; empty:
// ICU's root), in the process's time zone.
std::string localDateTimeText(Date date, std::string_view localeName);

// The same in the user's locale for dates and times: LC_ALL, else LC_TIME,
// else LANG, as the C library reads them.
std::string localDateTimeText(Date date);

}  // namespace bv
