#include "localtools/mac_capability.h"

namespace bv {

std::string_view rawValue(MacCapability capability) {
  for (const auto& [text, value] : kMacCapabilityRawValues) {
    if (value == capability) return text;
  }
  return {};
}

}  // namespace bv
