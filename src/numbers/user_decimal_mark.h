#pragma once

#include "numbers/metric_number.h"

namespace bv {

// The decimal mark of LC_NUMERIC in the locale `name`: comma where the
// locale writes "1.234,5" or "1 234,5", period otherwise and for a locale
// that is not installed. An empty name is the user's locale as the C library
// resolves it from the environment (LC_ALL, then LC_NUMERIC, then LANG).
// Thread-safe: the process's own locale is neither read nor changed.
metric_number::DecimalMark decimalMarkOfLocale(const char* name);

// The convention the user writes numbers in: decimalMarkOfLocale("").
// Read by the app only; the reader program is told it.
metric_number::DecimalMark userDecimalMark();

}  // namespace bv
