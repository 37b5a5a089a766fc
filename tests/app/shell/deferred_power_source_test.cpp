/*
 * Tests DeferredPowerSource over a fake sysfs power_supply tree in a temp folder. Before start it
 * reads the files on each call. A watch taken before start keeps hearing changes once the source
 * has started, and cancelling the watch stops notices. The bus address points at a socket that
 * does not exist, and the uevent opener throws, so the test depends on file changes alone being
 * noticed.
 */
#include "app/shell/deferred_power_source.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>

#include "core/files/atomic_write.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/manual_main_queue.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

// Each value ends with a newline, as sysfs files do, and is written atomically so a poll never
// sees half a file.
void write(const std::filesystem::path& file, const std::string& value) { writeFileAtomically(file, value + '\n'); }

TEST(DeferredPowerSource, ReadsTheSuppliesUntilStartedAndAnEarlyWatchHearsTheStartedSource) {
  test::TempDir temp;
  const auto root = temp.path() / "power_supply";
  write(root / "AC" / "type", "Mains");
  write(root / "AC" / "online", "1");
  write(root / "BAT0" / "type", "Battery");
  write(root / "BAT0" / "capacity", "64");
  ManualMainQueue queue;
  test::CapturedLog logged;
  DeferredPowerSource power(queue, {root, "unix:path=" + (temp.path() / "no-bus").string(), 0.02, []() -> UniqueFd {
                                      throw std::system_error(EAFNOSUPPORT, std::generic_category(), "no uevents");
                                    }});
  // Mains online reads as on AC; BAT0's capacity gives the charge.
  EXPECT_EQ(power.read(), (PowerReadings{true, 64, false, PowerThermal::nominal}));
  // Keep-awake may ask before the first frame.
  int changes = 0;
  auto watch = power.watch([&] { ++changes; });
  write(root / "AC" / "online", "0");
  // Before start, a changed file shows at once, with no queue drain.
  EXPECT_EQ(power.read(), (PowerReadings{false, 64, false, PowerThermal::nominal}));

  power.start();
  // Starting twice is exercised; everything after expects one working source.
  power.start();
  // Charge that keeps moving is seen, whenever the source's first look was.
  int charge = 64;
  // Charge drops on every try, so there is always a fresh change to notice, whenever the source
  // first looked.
  ASSERT_TRUE(test::eventually(queue, [&] {
    write(root / "BAT0" / "capacity", std::to_string(--charge));
    return changes > 0;
  }));
  // A separate wait, since the first notice can come before the last value written is read.
  ASSERT_TRUE(test::eventually(queue, [&] {
    return power.read() == PowerReadings{false, charge, false, PowerThermal::nominal};
  }));

  // Once the watch ends, changes are no longer told.
  watch.cancel();
  const int before = changes;
  write(root / "AC" / "online", "1");
  // Waits until AC is seen again and drains, so any notice would already have been counted.
  ASSERT_TRUE(test::eventually(queue, [&] { return power.read().onAc; }));
  queue.drain();
  EXPECT_EQ(changes, before);
}

}  // namespace
}  // namespace bv
