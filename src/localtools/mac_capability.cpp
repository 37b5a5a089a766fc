/*
 * Maps a capability to its raw name through the header's shared table.
 */
#include "localtools/mac_capability.h"

#include "core/json/enum_table.h"

namespace bv {

std::string_view rawValue(MacCapability capability) { return rawValue(capability, kMacCapabilityRawValues); }

}  // namespace bv
