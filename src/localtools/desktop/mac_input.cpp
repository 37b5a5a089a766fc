/*
 * Reads and checks the values of a tool input before any tool uses them. optional() is the common
 * text reader: it treats missing and null alike, trims, enforces character and byte limits and
 * rejects NUL; required() and the reminder and open readers build on it. integer() accepts only
 * whole finite numbers in range. shortcutNameFault() and hasControlCharacter() check text with
 * ICU's character types, and capped() shortens outgoing text to the same two limits the readers
 * enforce.
 */
#include "localtools/desktop/mac_input.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>

#include "core/text/graphemes.h"
#include "core/text/trim.h"
#include "localtools/desktop/mac_capability_error.h"

namespace bv::MacInput {

std::optional<std::string> optional(const ToolInput& input, std::string_view key, std::size_t max) {
  const auto found = input.find(key);
  // A null value counts as absent, so {"body": null} reads like no body at all.
  if (found == input.end() || found->second.isNull()) return std::nullopt;
  const std::string* raw = found->second.ifString();
  if (!raw) throw MacCapabilityError::invalidInput(std::string(key) + " must be text.");
  std::string trimmed = text::trimWhitespaceAndNewlines(*raw);
  // Characters are grapheme clusters; the byte cap then bounds clusters with many marks: with max
  // 80 the text may hold 80 clusters and at most 1280 bytes.
  if (text::graphemeCount(trimmed) > max) {
    throw MacCapabilityError::invalidInput(std::string(key) + " is longer than " + std::to_string(max) +
                                           " characters.");
  }
  if (trimmed.size() > max * kMaxBytesPerCharacter) {
    throw MacCapabilityError::invalidInput(std::string(key) + " is longer than " +
                                           std::to_string(max * kMaxBytesPerCharacter) + " bytes.");
  }
  if (trimmed.find('\0') != std::string::npos) {
    throw MacCapabilityError::invalidInput(std::string(key) + " contains a null byte.");
  }
  // Blank text passes the limits and then reads as none, so "   " makes required() report the key
  // as required.
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::string required(const ToolInput& input, std::string_view key, std::size_t max) {
  auto value = optional(input, key, max);
  if (!value) throw MacCapabilityError::invalidInput(std::string(key) + " is required.");
  return std::move(*value);
}

std::int64_t integer(const ToolInput& input, std::string_view key, std::int64_t fallback, std::int64_t lo,
                     std::int64_t hi) {
  const auto found = input.find(key);
  if (found == input.end() || found->second.isNull()) return fallback;
  if (const double* number = found->second.ifNumber()) {
    // Only JSON numbers qualify: 3.0 gives 3, while 3.5, NaN, a value outside [lo, hi] or the
    // string "3" all fail with the same message.
    if (std::isfinite(*number) && std::trunc(*number) == *number && *number >= static_cast<double>(lo) &&
        *number <= static_cast<double>(hi)) {
      return static_cast<std::int64_t>(*number);
    }
  }
  throw MacCapabilityError::invalidInput(std::string(key) + " must be a whole number from " + std::to_string(lo) +
                                         " to " + std::to_string(hi) + ".");
}

bool hasControlCharacter(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) continue;  // ill-formed bytes read as U+FFFD, which is neither
    const int8_t type = u_charType(c);
    // Cc covers the ASCII and C1 controls; Cf covers the format characters, among them the
    // text-direction controls.
    if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) return true;
  }
  return false;
}

std::optional<ShortcutNameFault> shortcutNameFault(std::string_view name) {
  // Checked in the order of the enum, so the first fault wins: "-" alone is leadingDash. The name
  // is not trimmed here; callers trim first.
  if (name.empty()) return ShortcutNameFault::empty;
  if (text::graphemeCount(name) > 200) return ShortcutNameFault::tooLong;
  if (name.front() == '-') return ShortcutNameFault::leadingDash;
  if (hasControlCharacter(name)) return ShortcutNameFault::controlCharacter;
  return std::nullopt;
}

std::string capped(std::string_view text, std::size_t max) {
  const std::size_t maxBytes = max * kMaxBytesPerCharacter;
  // Text within both limits is returned unchanged; otherwise the prefix keeps at most max clusters
  // and maxBytes bytes, and the appended "…" can make it one cluster longer than max.
  if (text.size() <= maxBytes && text::graphemeCount(text) <= max) return std::string(text);
  return text::graphemePrefix(text, max, maxBytes) + "…";
}

}  // namespace bv::MacInput
