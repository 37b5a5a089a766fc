/*
 * Tests the Linux power source: it reads AC and battery state from a folder laid out like the
 * kernel's power supplies, looks on its own thread at a fixed interval when the uevent socket
 * cannot be opened, and otherwise looks again only for kernel power_supply uevents or UPower
 * updates. It also takes low-power mode from the power profile daemon. Each test writes its own
 * supply folder and passes a ManualMainQueue, so watch callbacks reach the test only when that
 * queue is run. The bus address names a socket that does not exist wherever D-Bus should stay
 * silent.
 */
#include "platform/linux/power/linux_power_source.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <sys/socket.h>

#include <string>
#include <string_view>
#include <system_error>

#include "core/files/atomic_write.h"
#include "support/dbus/dbus_mock.h"
#include "support/dbus/dbus_test_bus.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/manual_main_queue.h"

using namespace bv;

namespace {

// Whole, as the kernel's files are read: the source's thread may read while
// the test writes.
void write(const std::filesystem::path& file, const std::string& value) { writeFileAtomically(file, value + '\n'); }

}  // namespace

// The uevent opener throws and the bus cannot be reached, so looking every 0.02 s is the only way
// the source can learn of a change.
TEST(LinuxPowerSource, WithoutTheKernelsAnnouncementsTheSuppliesAreLookedAtOnTheirOwnThread) {
  test::TempDir temp;
  const auto root = temp.path() / "power_supply";
  write(root / "AC" / "type", "Mains");
  write(root / "AC" / "online", "1");
  write(root / "BAT0" / "type", "Battery");
  write(root / "BAT0" / "capacity", "64");

  // changes counts watch callbacks; atCancel records that count when the watch ends, so later
  // callbacks would show up as a difference.
  ManualMainQueue queue;
  test::CapturedLog logged;
  int changes = 0;
  int atCancel = 0;
  {
    // Where the kernel's announcements cannot be heard, the source looks itself.
    LinuxPowerSource source(queue, {root, "unix:path=" + (temp.path() / "no-bus").string(), 0.02, []() -> UniqueFd {
                                      // The logged text shown below is this system_error's message
                                      // followed by the strerror text for EAFNOSUPPORT.
                                      throw std::system_error(EAFNOSUPPORT, std::generic_category(), "no uevents");
                                    }});
    // read() already gives the values written before construction, without waiting on the queue.
    EXPECT_EQ(source.read(), (PowerReadings{true, 64, false, PowerThermal::nominal}));
    auto watch = source.watch([&] { ++changes; });

    // Charge that keeps moving is seen, whenever the source's first look was.
    int charge = 64;
    // The charge drops on every attempt so that one write lands after the source's first look,
    // whenever that was; a single write made before that look would never differ from what it saw.
    ASSERT_TRUE(test::eventually(queue, [&] {
      write(root / "BAT0" / "capacity", std::to_string(--charge));
      return changes > 0;
    }));
    const int before = changes;
    write(root / "AC" / "online", "0");
    // A callback could come from the battery alone, so this also waits until read() shows the
    // charger gone.
    ASSERT_TRUE(test::eventually(queue, [&] { return changes > before && !source.read().onAc; }));
    EXPECT_EQ(source.read(), (PowerReadings{false, charge, false, PowerThermal::nominal}));

    // Changes after the watch ended reach nobody.
    watch.cancel();
    // Polling goes on after the cancel: read() still follows the files, but this wait does not run
    // the queue, and the drain after the source is gone must not raise changes.
    atCancel = changes;
    write(root / "BAT0" / "capacity", "5");
    ASSERT_TRUE(test::eventually([&] { return source.read().batteryPercent == 5; }));
  }
  queue.drain();
  EXPECT_EQ(changes, atCancel);
  // Timing is kept on the source's thread, so nothing is left pending on the main queue.
  EXPECT_EQ(queue.pending(), 0u) << "nothing is timed on the main queue";
  EXPECT_THAT(logged.messages(log::domain::platform),
              testing::Contains(testing::HasSubstr("no uevents: Address family not supported by protocol; looking at "
                                                   "the power supplies every 0.02 s instead"))
                  .Times(1));
}

namespace {

// One end stands in for the kernel's uevent socket; the test sends to it from
// the other, a netlink port that is not the kernel's.
struct UeventPair {
  // Both ends bind with port 0 so the kernel gives each a port; getsockname then reads the port
  // given to the app's end.
  UeventPair() {
    for (auto* end : {&app, &sender}) {
      end->reset(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT));
      sockaddr_nl address{};
      address.nl_family = AF_NETLINK;
      EXPECT_EQ(::bind(end->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    sockaddr_nl bound{};
    socklen_t size = sizeof bound;
    ::getsockname(app.get(), reinterpret_cast<sockaddr*>(&bound), &size);
    appPort = bound.nl_pid;
    // The raw descriptor is kept because app is moved into the source, and the test still checks
    // it after the source has closed it.
    appSocket = app.get();
  }
  // Whether the app's end has read everything sent (while it is open).
  bool drained() const { return ::recv(appSocket, nullptr, 0, MSG_DONTWAIT | MSG_PEEK) < 0 && errno == EAGAIN; }
  void send(std::string_view datagram) const {
    sockaddr_nl to{};
    to.nl_family = AF_NETLINK;
    // The datagram leaves from the sender's own nonzero port, so the source sees a sender other
    // than the kernel, whose port is 0.
    to.nl_pid = appPort;
    ASSERT_EQ(
        ::sendto(sender.get(), datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
        static_cast<ssize_t>(datagram.size()));
  }
  UniqueFd app;
  UniqueFd sender;
  std::uint32_t appPort = 0;
  int appSocket = -1;
};

using namespace std::string_view_literals;
// A uevent is a header of action@devpath followed by NUL-separated KEY=VALUE fields; this one is a
// battery's change in the power_supply subsystem.
constexpr auto kBatteryChange =
    "change@/devices/LNXSYSTM:00/PNP0C0A:00/power_supply/BAT0\0ACTION=change\0"
    "DEVPATH=/devices/LNXSYSTM:00/PNP0C0A:00/power_supply/BAT0\0SUBSYSTEM=power_supply\0"
    "POWER_SUPPLY_CAPACITY=63\0SEQNUM=4242\0"sv;

}  // namespace

// Only a datagram from port 0 counts, and only if its header has both an action and a device path,
// every field has a value, and one whole field is SUBSYSTEM=power_supply. The charger case counts
// even though it has no final NUL.
TEST(PowerSupplyUevents, OnlyTheKernelsAnnouncementsOfASupplyCount) {
  struct Case {
    const char* name;
    std::uint32_t sender;
    std::string_view datagram;
    bool counts;
  };
  const Case cases[] = {
      {"a battery's change", 0, kBatteryChange, true},
      {"a charger plugged in", 0, "add@/devices/platform/AC\0ACTION=add\0SUBSYSTEM=power_supply"sv, true},
      {"another subsystem", 0, "change@/devices/usb1\0ACTION=change\0SUBSYSTEM=usb\0"sv, false},
      {"another sender", 4321, kBatteryChange, false},
      {"udev's form", 0, "libudev\0\xfe\xed\xca\xfeSUBSYSTEM=power_supply\0"sv, false},
      {"no action", 0, "@/devices/AC\0SUBSYSTEM=power_supply\0"sv, false},
      {"no device path", 0, "change@AC\0SUBSYSTEM=power_supply\0"sv, false},
      {"header alone", 0, "change@/devices/AC"sv, false},
      {"a field without a value", 0, "change@/devices/AC\0SUBSYSTEM=power_supply\0garbage\0"sv, false},
      {"the subsystem inside a value", 0, "change@/devices/AC\0NAME=SUBSYSTEM=power_supply\0"sv, false},
      {"empty", 0, ""sv, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isPowerSupplyUevent(c.sender, c.datagram), c.counts) << c.name;
}

// An unprivileged process can open and bind the socket for the kernel's uevent group.
TEST(PowerSupplyUevents, TheKernelsGroupOpensWithoutPrivileges) {
  const UniqueFd socket = openKernelUeventSocket();
  EXPECT_TRUE(socket);
}

// The interval is 5 s and no bus answers, so within the test only a kernel uevent could make the
// source look again.
TEST(PowerSupplyUevents, TheSourceReadsTheSocketAndIgnoresWhatIsNotTheKernels) {
  test::TempDir temp;
  const auto root = temp.path() / "power_supply";
  write(root / "AC" / "type", "Mains");
  write(root / "AC" / "online", "1");
  UeventPair pair;
  ASSERT_TRUE(pair.app && pair.sender && pair.appPort != 0);
  const auto drained = [&] { return pair.drained(); };

  ManualMainQueue queue;
  test::CapturedLog logged;
  int changes = 0;
  {
    LinuxPowerSource source(
        queue, {root, "unix:path=" + (temp.path() / "no-bus").string(), 5, [&] { return std::move(pair.app); }});
    auto watch = source.watch([&] { ++changes; });
    // The socket is read once the first look is done.
    pair.send("\x01\x02 not a uevent"sv);
    // Once the junk datagram has been read, the source's first look is done, so the writes below
    // fall after it.
    ASSERT_TRUE(test::eventually(drained));

    write(root / "AC" / "online", "0");
    pair.send(kBatteryChange);                                            // not from the kernel
    pair.send("change@/devices/usb1\0ACTION=change\0SUBSYSTEM=usb\0"sv);  // another subsystem
    ASSERT_TRUE(test::eventually(drained));
    queue.drain();
    // Both datagrams come from a nonkernel port or name another subsystem, so neither counts and
    // no change is posted.
    EXPECT_EQ(changes, 0) << "no poll, and nothing the kernel announced";
    EXPECT_TRUE(source.read().onAc) << "the supplies were not looked at again";
    EXPECT_THAT(logged.messages(log::domain::platform),
                testing::Not(testing::Contains(testing::HasSubstr("power supplies every"))));
  }
  // The source closes the socket when it goes.
  EXPECT_EQ(::fcntl(pair.appSocket, F_GETFD), -1);
}

TEST(LinuxPowerSource, UPowersUpdatesMakeItLookAndOnlyAChangeReachesTheMainThread) {
  test::DBusTestBus bus;
  test::DBusMockService upower(bus, "org.freedesktop.UPower", test::DBusMockService::templateArguments("upower"));
  ASSERT_TRUE(upower.ready()) << bus.log();
  const auto addAC = [&](const char* name) {
    GVariant* reply = test::callOnBus(bus.address(), "org.freedesktop.UPower", "/org/freedesktop/UPower",
                                      "org.freedesktop.DBus.Mock", "AddAC", g_variant_new("(ss)", name, "Mock AC"));
    // The reply is null when the call fails, and only a non-null reply is released.
    if (reply) g_variant_unref(reply);
  };
  test::TempDir temp;
  const auto root = temp.path() / "power_supply";
  write(root / "AC" / "type", "Mains");
  write(root / "AC" / "online", "1");
  write(root / "BAT0" / "type", "Battery");
  write(root / "BAT0" / "capacity", "50");
  // A socket the kernel never writes to: only UPower tells of changes.
  UeventPair pair;
  ManualMainQueue queue;
  // Nothing is ever sent on this socket and the 5 s interval outlasts the wait, so a UPower update
  // is what makes the source look again.
  LinuxPowerSource source(queue, {root, bus.address(), 5, [&] { return std::move(pair.app); }});
  int changes = 0;
  auto watch = source.watch([&] { ++changes; });
  // The socket is read once the first look is done.
  pair.send("\x01\x02 not a uevent"sv);
  ASSERT_TRUE(test::eventually([&] { return pair.drained(); }));

  write(root / "AC" / "online", "0");
  // Only UPower's updates can make it look again (added until one is heard:
  // the monitor subscribes on its own thread).
  int added = 0;
  // Devices are added until one update is heard, because the source may subscribe to UPower only
  // after some have been sent.
  ASSERT_TRUE(test::eventually(queue, [&] {
    addAC(("mock_AC_" + std::to_string(++added)).c_str());
    return !source.read().onAc && changes > 0;
  })) << bus.log();
}

// The supply folder is empty; the mocked daemon's power-saver profile makes lowPowerMode true,
// while thermal stays nominal.
TEST(LinuxPowerSource, LowPowerModeComesFromThePowerProfile) {
  test::DBusTestBus bus;
  test::DBusMockService daemon(
      bus, "net.hadess.PowerProfiles",
      test::DBusMockService::templateArguments("power_profiles_daemon", R"({"ActiveProfile": "power-saver"})"));
  ASSERT_TRUE(daemon.ready()) << bus.log();
  test::TempDir temp;
  ManualMainQueue queue;
  LinuxPowerSource source(queue, {temp.path(), bus.address(), 5});
  EXPECT_TRUE(test::eventually(queue, [&] { return source.read().lowPowerMode; }));
  EXPECT_EQ(source.read().thermal, PowerThermal::nominal);
}
