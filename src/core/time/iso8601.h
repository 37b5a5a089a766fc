#pragma once

#include "core/time/date.h"

#include <optional>
#include <string>
#include <string_view>

// Internet date-times (RFC 3339) as captures, evidence, approvals and
// deadlines carry them. Stateless: safe from any thread without a lock.
namespace bv::ISO8601Timestamp {

// "YYYY-MM-DDTHH:MM:SS", an optional "." with one or more digits, then "Z" or
// "+HH:MM" / "-HH:MM". The date and time must exist (month 1–12, the day
// within its month, hour ≤ 23, minute and second ≤ 59) and the offset is
// applied. Fractions keep up to nanoseconds; further digits are dropped.
// Anything else, and instants outside what Date can hold, give nothing.
std::optional<Date> date(std::string_view text);

// UTC, whole seconds rounded down: "YYYY-MM-DDTHH:MM:SSZ".
std::string string(Date date);

}  // namespace bv::ISO8601Timestamp
