/*
 * Tests how the screen-capture blocking reason is chosen and how it follows its inputs.
 * screenCaptureBlocked gives the desktop's reason before the pairing one.
 * screenCaptureAvailability derives an observable from the desktop and paired observables and
 * notifies subscribers once per real change.
 */
#include "evidence/screen_capture_availability.h"

#include <gtest/gtest.h>

#include "evidence/screen_capture_center.h"
#include "support/manual_main_queue.h"

namespace bv::test {
namespace {

TEST(ScreenCaptureAvailability, TheDesktopsReasonComesFirstThenThePairing) {
  const std::string noPortal = "no portal";
  const struct {
    std::optional<std::string> desktop;
    bool paired;
    std::optional<std::string> blocked;
  } cases[] = {
      {std::nullopt, true, std::nullopt},
      {std::nullopt, false, screen_capture_texts::kNeedsPairing},
      {noPortal, false, noPortal},
      {noPortal, true, noPortal},
  };
  for (const auto& c : cases) {
    // The desktop's reason wins whatever the pairing is. kNeedsPairing appears only when the
    // desktop has no reason and nothing is paired.
    EXPECT_EQ(screenCaptureBlocked(c.desktop, c.paired), c.blocked) << c.desktop.value_or("-") << " " << c.paired;
  }
}

TEST(ScreenCaptureAvailability, FollowsItsSourcesAndSaysEachChangeOnce) {
  ManualMainQueue queue;
  Observable<std::optional<std::string>> desktop(queue, std::nullopt);
  Observable<bool> paired(queue, false);
  auto blocked = screenCaptureAvailability(desktop, paired);
  std::vector<std::optional<std::string>> heard;
  auto following = blocked.subscribe([&](const std::optional<std::string>& why) { heard.push_back(why); });
  // The first drain delivers the starting value, kNeedsPairing.
  queue.drain();
  paired.set(true);
  // Setting the same value adds no notification, which is why only three values are heard.
  desktop.set(std::nullopt);  // no change
  queue.drain();
  desktop.set("no portal");
  queue.drain();
  EXPECT_EQ(heard,
            (std::vector<std::optional<std::string>>{screen_capture_texts::kNeedsPairing, std::nullopt, "no portal"}));
  EXPECT_EQ(blocked.get(), "no portal");
}

}  // namespace
}  // namespace bv::test
