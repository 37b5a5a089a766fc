#include "core/text/character_classes.h"

#include <algorithm>
#include <iterator>

namespace bv::text::detail {
namespace {

// kRangeStarts (sorted, from 0) and kRangeClasses: each code point has the
// class of the last range that starts at or before it. Plain numbers, so the
// table costs a program's start no relocation.
#include "core/text/character_classes.inc"

static_assert(std::size(kRangeStarts) == std::size(kRangeClasses));

}  // namespace

uint16_t characterClass(char32_t c) {
  const auto* after = std::upper_bound(std::begin(kRangeStarts), std::end(kRangeStarts), static_cast<uint32_t>(c));
  return kRangeClasses[after - std::begin(kRangeStarts) - 1];
}

}  // namespace bv::text::detail
