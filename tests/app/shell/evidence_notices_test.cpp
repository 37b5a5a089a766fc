// The notices of files and captures: posted as plain text in their own
// category, and an answer to one brings the review window forward while
// every other answer reaches the handler that was set.

#include "app/shell/evidence_notices.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

class RecordingCenter final : public UserNotificationCenter {
 public:
  void setCategories(std::vector<NotificationCategory>) override {}
  void requestAuthorization() override {}
  void add(UserNotificationRequest request) override { added.push_back(std::move(request)); }
  void setResponseHandler(ResponseHandler h) override { handler = std::move(h); }

  std::vector<UserNotificationRequest> added;
  ResponseHandler handler;
};

TEST(EvidenceNotices, PostsPlainTextAndRoutesTheAnswerToTheReviewWindow) {
  RecordingCenter center;
  bool shown = false;
  int reviews = 0;
  EvidenceNotices notices(center, {.appWindowShown = [&] { return shown; }, .showReview = [&] { ++reviews; }});
  EXPECT_FALSE(notices.appWindowShown());
  shown = true;
  EXPECT_TRUE(notices.appWindowShown());

  notices.notify("Couldn't read <b>x</b>.pdf: it took too long");
  ASSERT_EQ(center.added.size(), 1u);
  EXPECT_EQ(center.added[0].category, kEvidenceResultCategory);
  EXPECT_EQ(center.added[0].title, "Review local evidence");
  EXPECT_EQ(center.added[0].body, "Couldn't read <b>x</b>.pdf: it took too long");
  EXPECT_FALSE(center.added[0].identifier.empty());

  std::vector<std::string> handled;
  notices.setResponseHandler([&](const NotificationResponse& r) { handled.push_back(r.category); });
  ASSERT_TRUE(center.handler);
  struct Case {
    std::string category;
    int reviews;
    std::vector<std::string> handled;
  };
  for (const Case& c :
       {Case{std::string(kEvidenceResultCategory), 1, {}}, Case{"capture.pending", 1, {"capture.pending"}}}) {
    center.handler({std::string(kDefaultNotificationAction), c.category, {}, std::nullopt});
    EXPECT_EQ(reviews, c.reviews) << c.category;
    EXPECT_EQ(handled, c.handled) << c.category;
  }
  // Other notifications pass through unchanged.
  notices.add({"id", "run.ready", "T", "B", {}});
  EXPECT_EQ(center.added.back(), (UserNotificationRequest{"id", "run.ready", "T", "B", {}}));
}

}  // namespace
}  // namespace bv
