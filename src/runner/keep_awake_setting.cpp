/*
 * Reads and writes the keep-awake mode under one defaults key as its raw text; a missing or
 * unknown value reads as off.
 */
#include "runner/keep_awake_setting.h"

#include "core/json/enum_table.h"

namespace bv {

KeepAwakeMode storedKeepAwakeMode(const Defaults& defaults) {
  const auto text = defaults.string(kKeepAwakeModeKey);
  if (!text) return KeepAwakeMode::off;
  return fromRawValue(*text, kKeepAwakeModeRawValues).value_or(KeepAwakeMode::off);
}

void storeKeepAwakeMode(Defaults& defaults, KeepAwakeMode mode) {
  defaults.setString(kKeepAwakeModeKey, rawValue(mode, kKeepAwakeModeRawValues));
}

}  // namespace bv
