/*
 * Opens a netlink socket on the kernel's uevent group and drains it without blocking, reporting
 * whether any datagram announced a power supply. A datagram counts only if it comes from a netlink
 * address with port 0 and has a header, a NUL, then KEY=VALUE fields. An ENOBUFS overflow counts
 * as an announcement too.
 */
#include "platform/linux/power/power_supply_uevents.h"

#include <linux/netlink.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace bv {

namespace {

// The kernel's own group; udev re-broadcasts on another.
constexpr std::uint32_t kKernelGroup = 1;
// Larger than the kernel's uevent buffer.
constexpr std::size_t kDatagramSize = 8192;

}  // namespace

UniqueFd openKernelUeventSocket() {
  UniqueFd socket(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT));
  if (!socket) throw std::system_error(errno, std::generic_category(), "cannot open the kernel's uevent socket");
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  // Only group 1 is joined, so udev's re-broadcasts are not received.
  address.nl_groups = kKernelGroup;
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot join the kernel's uevent group");
  }
  return socket;
}

bool isPowerSupplyUevent(std::uint32_t senderPort, std::string_view datagram) {
  if (senderPort != 0) return false;
  const auto headerEnd = datagram.find('\0');
  if (headerEnd == std::string_view::npos) return false;
  const std::string_view header = datagram.substr(0, headerEnd);
  const auto at = header.find('@');
  // Needs a non-empty action before '@' and a devpath starting with '/'. For example,
  // "change@/devices/x" passes, while "@/x" and "change@x" do not.
  if (at == 0 || at == std::string_view::npos || !header.substr(at + 1).starts_with('/')) return false;
  bool powerSupply = false;
  std::string_view fields = datagram.substr(headerEnd + 1);
  while (!fields.empty()) {
    const auto end = fields.find('\0');
    const std::string_view field = fields.substr(0, end);
    // Any field without '=' or with an empty key rejects the whole datagram, even after
    // SUBSYSTEM=power_supply was seen.
    if (field.find('=') == std::string_view::npos || field.starts_with('=')) return false;
    if (field == "SUBSYSTEM=power_supply") powerSupply = true;
    // A last field without a trailing NUL is still checked.
    if (end == std::string_view::npos) break;
    fields.remove_prefix(end + 1);
  }
  return powerSupply;
}

bool readPowerSupplyUevents(int socket) {
  bool announced = false;
  std::array<char, kDatagramSize> buffer;
  for (;;) {
    sockaddr_nl sender{};
    iovec part{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    const ssize_t size = ::recvmsg(socket, &message, MSG_DONTWAIT);
    if (size < 0) {
      if (errno == EINTR) continue;
      // Announcements were lost: the supplies may have changed.
      if (errno == ENOBUFS) {
        // Keeps reading after an overflow so that the queue is drained.
        announced = true;
        continue;
      }
      return announced;  // EAGAIN: nothing more waits
    }
    // A sender without a netlink address is no kernel; a cut datagram is not read.
    const bool fromNetlink = message.msg_namelen == sizeof sender && sender.nl_family == AF_NETLINK;
    if (!fromNetlink || (message.msg_flags & MSG_TRUNC)) continue;
    // Keeps draining after a match, so datagrams already queued do not wake the next poll.
    announced = isPowerSupplyUevent(sender.nl_pid, std::string_view(buffer.data(), static_cast<std::size_t>(size))) ||
                announced;
  }
}

}  // namespace bv
