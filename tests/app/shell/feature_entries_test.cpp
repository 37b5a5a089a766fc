#include "app/shell/feature_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bv {
namespace {

// A feature as the root sees it: what it offers, made on asking.
struct Offering {
  FeatureEntries given;
  FeatureEntries entries() const { return given; }
};

std::vector<std::string> titles(const FeatureEntries& entries) {
  std::vector<std::string> out;
  for (const auto& item : entries.trayItems) out.push_back(item().title);
  for (const auto& action : entries.actions) out.push_back(action.name);
  return out;
}

// Each command comes from the feature that gives it, whatever the order;
// actions and tray items keep the order the features are listed in.
TEST(FeatureEntries, JoinTakesEachFeaturesCommandsAndKeepsTheOrderOfItsItems) {
  std::vector<std::string> ran;
  Offering capture;
  capture.given.menu.quickCapture = [&] { ran.push_back("quick capture"); };
  capture.given.menu.quickCaptureKey = [] { return std::string("Super+Shift+."); };
  capture.given.actions = {{.name = "quick-capture", .run = capture.given.menu.quickCapture}};
  capture.given.trayItems = {[] { return DockMenuItem{DockMenuItem::Kind::action, "Quick Capture", true, {}}; }};
  Offering review;
  review.given.menu.reviewFiles = [&] { ran.push_back("review"); };
  review.given.actions = {{.name = "review-files", .run = review.given.menu.reviewFiles}};
  review.given.trayItems = {[] { return DockMenuItem{DockMenuItem::Kind::action, "Review Files…", true, {}}; }};

  FeatureEntries joined = entriesOf(capture, review);
  joined += FeatureEntries{};  // a feature that offers nothing takes nothing away
  ASSERT_TRUE(joined.menu.quickCapture && joined.menu.reviewFiles && joined.menu.quickCaptureKey);
  EXPECT_FALSE(joined.menu.settings || joined.menu.captureScreenRegion);
  joined.menu.reviewFiles();
  joined.menu.quickCapture();
  EXPECT_EQ(ran, (std::vector<std::string>{"review", "quick capture"}));
  EXPECT_EQ(joined.menu.quickCaptureKey(), "Super+Shift+.");
  EXPECT_EQ(titles(joined),
            (std::vector<std::string>{"Quick Capture", "Review Files…", "quick-capture", "review-files"}));
  EXPECT_EQ(titles(entriesOf(review, capture)),
            (std::vector<std::string>{"Review Files…", "Quick Capture", "review-files", "quick-capture"}));
}

}  // namespace
}  // namespace bv
