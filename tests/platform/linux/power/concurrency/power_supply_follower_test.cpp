#include "platform/linux/power/power_supply_follower.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/files/atomic_write.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

// Whole, as the kernel's files are read: the follower's thread may read while
// the test writes, and a file caught half-written would read as no battery.
void write(const std::filesystem::path& file, const std::string& value) { writeFileAtomically(file, value + '\n'); }

// What the follower's thread reported.
struct Reported {
  std::mutex mutex;
  std::vector<PowerSupplyReading> readings;
  std::size_t count() {
    std::lock_guard lock(mutex);
    return readings.size();
  }
};

class PowerSupplyFollowerTest : public ::testing::Test {
 protected:
  PowerSupplyFollowerTest() {
    write(root / "AC" / "type", "Mains");
    write(root / "AC" / "online", "1");
    write(root / "BAT0" / "type", "Battery");
    write(root / "BAT0" / "capacity", "80");
    // A socket nothing is sent to stands in for the kernel's: no look is
    // made but the ones asked for.
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends), 0);
    quiet.reset(ends[0]);
    silentPeer.reset(ends[1]);
  }

  std::unique_ptr<PowerSupplyFollower> follow() {
    return std::make_unique<PowerSupplyFollower>(
        PowerSupplyFollower::Options{root, 5, [this] { return std::move(quiet); }},
        [this](const PowerSupplyReading& reading) {
          std::lock_guard lock(reported.mutex);
          reported.readings.push_back(reading);
        });
  }

  // Changes the battery until the follower, asked to look, has reported the
  // last charge written: its first look (at a time of its own) is then behind
  // it, and nothing it was asked is left to report. Returns the charge.
  int changeUntilReported(PowerSupplyFollower& follower) {
    const std::size_t before = reported.count();
    EXPECT_TRUE(test::eventually([&] {
      write(root / "BAT0" / "capacity", std::to_string(--capacity));
      follower.lookSoon();
      return reported.count() > before;
    }));
    EXPECT_TRUE(test::eventually([&] {
      std::lock_guard lock(reported.mutex);
      return reported.readings.back().batteryPercent == capacity;
    }));
    return capacity;
  }

  test::TempDir temp;
  std::filesystem::path root = temp.path() / "power_supply";
  UniqueFd quiet;
  UniqueFd silentPeer;
  Reported reported;
  int capacity = 80;
};

TEST_F(PowerSupplyFollowerTest, LooksWhenAskedFromAnyThreadAndReportsEachChangeOnce) {
  auto follower = follow();
  EXPECT_EQ(follower->latest(), (PowerSupplyReading{true, 80}));
  const int charge = changeUntilReported(*follower);
  {
    std::lock_guard lock(reported.mutex);
    reported.readings.clear();
  }

  write(root / "AC" / "online", "0");
  {
    std::vector<std::jthread> askers;
    for (int i = 0; i < 4; ++i) {
      askers.emplace_back([&] {
        for (int j = 0; j < 20; ++j) follower->lookSoon();
      });
    }
  }
  ASSERT_TRUE(test::eventually([&] { return reported.count() == 1; }));
  EXPECT_EQ(follower->latest(), (PowerSupplyReading{false, charge}));

  // Asked again with nothing new, it reports nothing; the next change once.
  follower->lookSoon();
  write(root / "BAT0" / "capacity", std::to_string(charge - 1));
  follower->lookSoon();
  ASSERT_TRUE(test::eventually([&] { return follower->latest().batteryPercent == charge - 1; }));
  follower.reset();
  std::lock_guard lock(reported.mutex);
  EXPECT_EQ(reported.readings, (std::vector<PowerSupplyReading>{{false, charge}, {false, charge - 1}}));
}

TEST_F(PowerSupplyFollowerTest, EndsPromptlyWhileWaitingForAnnouncements) {
  for (int round = 0; round < 3; ++round) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends), 0);
    quiet.reset(ends[0]);
    silentPeer.reset(ends[1]);
    auto follower = follow();
    // Once it has reported, the thread waits again with no timeout: only the
    // stop can end that wait, so the follower's end returns only if the stop
    // wakes the thread.
    changeUntilReported(*follower);
  }
}

}  // namespace
}  // namespace bv
