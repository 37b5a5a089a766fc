#pragma once

#include <cstdint>
#include <string_view>

#include "core/files/unique_fd.h"

namespace bv {

// The kernel's announcements of device changes (uevents), as far as the
// power supplies go: a plug pulled, a battery's charge moving.

// A non-blocking socket on the kernel's uevent multicast group, which an
// unprivileged process may join. Throws std::system_error when the kernel
// refuses one (a sandbox without netlink).
UniqueFd openKernelUeventSocket();

// Whether one datagram, from the netlink port `senderPort`, is the kernel's
// announcement of a power supply. Only the kernel sends from port 0; a
// datagram of another sender, of another subsystem, or not of the form
// "action@devpath" followed by NUL-separated KEY=VALUE fields is not one.
bool isPowerSupplyUevent(std::uint32_t senderPort, std::string_view datagram);

// Reads every datagram waiting on `socket`. True when one was a power
// supply's, or when the kernel dropped some (the socket overflowed).
bool readPowerSupplyUevents(int socket);

}  // namespace bv
