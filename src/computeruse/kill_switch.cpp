#include "computeruse/kill_switch.h"

namespace bv {

namespace {

// X keysyms, which GDK's key values share.
constexpr std::uint32_t kEscape = 0xff1b;
constexpr std::uint32_t kPeriod = 0x002e;

}  // namespace

bool isKillSwitch(KillSwitchKey key) { return key.keysym == kEscape || (key.control && key.keysym == kPeriod); }

}  // namespace bv
