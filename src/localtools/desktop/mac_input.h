#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "localtools/tool_input.h"

namespace bv {

// Readers of the "mac_" tools' inputs. Unlike the local tools these are
// strict: a wrong type, a number out of range or with a fraction, or an
// over-long text is MacCapabilityError::invalidInput.
namespace MacInput {

// Every text limit in characters is also one in bytes, this many a
// character: a single character may carry any number of combining marks, and
// text that leaves the process (notifications, calendars, the agent) must
// stay small. Generous for accents, scripts and emoji sequences.
inline constexpr std::size_t kMaxBytesPerCharacter = 16;

// A text trimmed of white space and newlines; absent, null or blank give
// none. Longer than `max` characters or `max` × kMaxBytesPerCharacter bytes,
// with a NUL, or not text: invalidInput.
std::optional<std::string> optional(const ToolInput& input, std::string_view key, std::size_t max);

// A required text: as optional(), with "<key> is required." when none.
std::string required(const ToolInput& input, std::string_view key, std::size_t max);

// A whole number within [lo, hi]; absent or null give `fallback`.
std::int64_t integer(const ToolInput& input, std::string_view key, std::int64_t fallback, std::int64_t lo,
                     std::int64_t hi);

// Why a shortcut name can't be used, in the order the rule checks.
enum class ShortcutNameFault { empty, tooLong, leadingDash, controlCharacter };

// The first rule the name breaks, none when it is valid: not empty, at most
// 200 characters, no leading "-", no control or format character (Unicode Cc
// and Cf, which hold the text-direction controls).
std::optional<ShortcutNameFault> shortcutNameFault(std::string_view name);
inline bool isValidShortcutName(std::string_view name) { return !shortcutNameFault(name); }

// Whether the text holds a Unicode control (Cc) or format (Cf) character.
bool hasControlCharacter(std::string_view text);

// The text cut to `max` characters, and to `max` × kMaxBytesPerCharacter
// bytes, with "…" appended when it was longer.
std::string capped(std::string_view text, std::size_t max);

}  // namespace MacInput

}  // namespace bv
