// The notify tool's notifier, asking the app's center on the main queue.

#include "app/shell/mac_capability_adapters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "localtools/mac/mac_capability_error.h"
#include "support/manual_main_queue.h"

namespace bv {
namespace {

class ScriptedCenter final : public UserNotificationCenter {
 public:
  void setCategories(std::vector<NotificationCategory>) override {}
  void requestAuthorization() override {}
  void add(UserNotificationRequest request) override { added.push_back(std::move(request)); }
  void setResponseHandler(ResponseHandler) override {}
  void add(UserNotificationRequest request, Posted done) override {
    added.push_back(std::move(request));
    done(failure);
  }
  void checkPermission(std::function<void(bool)> done) override { done(server); }

  std::vector<UserNotificationRequest> added;
  std::optional<std::string> failure;
  bool server = true;
};

// Runs `call` on a tool thread while this thread serves the main queue.
template <class Call>
void onToolThread(ManualMainQueue& queue, Call call) {
  std::atomic<bool> done = false;
  std::jthread tool([&] {
    call();
    done = true;
  });
  while (!done) {
    queue.drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST(CenterMacNotifier, PostsTheAgentsCategoryOnTheMainQueueAndReportsRefusals) {
  ManualMainQueue queue;
  auto center = std::make_shared<ScriptedCenter>();
  CenterMacNotifier notifier(queue, center);
  onToolThread(queue, [&] {
    EXPECT_EQ(notifier.permission(), MacPermission::granted);
    notifier.post("Title", "<b>Body</b>");
  });
  ASSERT_EQ(center->added.size(), 1u);
  EXPECT_EQ(center->added[0].category, "cobrivant.notify");
  EXPECT_EQ(center->added[0].title, "Title");
  EXPECT_EQ(center->added[0].body, "<b>Body</b>");
  EXPECT_FALSE(center->added[0].identifier.empty());

  center->failure = "no notification server answers on the session bus";
  center->server = false;
  onToolThread(queue, [&] {
    EXPECT_EQ(notifier.permission(), MacPermission::denied);
    EXPECT_FALSE(notifier.requestAuthorization());
    try {
      notifier.post("T", "B");
      ADD_FAILURE() << "a refused post succeeded";
    } catch (const MacCapabilityError& error) {
      EXPECT_STREQ(error.what(),
                   "The desktop couldn't post the notification: no notification server answers on the session bus.");
    }
  });
}

TEST(CenterMacNotifier, AClosedAppIsARefusal) {
  ManualMainQueue queue;
  auto center = std::make_shared<ScriptedCenter>();
  CenterMacNotifier notifier(queue, center);
  center.reset();
  onToolThread(queue, [&] {
    EXPECT_EQ(notifier.permission(), MacPermission::denied);
    EXPECT_THROW(notifier.post("T", "B"), MacCapabilityError);
  });
}

}  // namespace
}  // namespace bv
