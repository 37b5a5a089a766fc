// The notify tool's notifier, asking the app's center on the main queue.

#include "app/shell/mac_capability_adapters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "localtools/desktop/mac_capability_error.h"
#include "support/eventually.h"
#include "support/manual_main_queue.h"

namespace bv {
namespace {

// Records every request. The add with a callback answers at once with `failure`, and
// checkPermission answers with `server`, so a test switches between granted and refused by setting
// these two fields.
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
  // Atomic because the tool thread writes the flag while this thread polls it.
  std::atomic<bool> done = false;
  std::jthread tool([&] {
    call();
    done = true;
  });
  // The polling runs the main queue's work while it waits. Without that, a tool call that waits on
  // the main queue would never end. The jthread joins when this function returns.
  EXPECT_TRUE(test::eventually(queue, [&] { return done.load(); })) << "the tool call did not end";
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
  // The notifier sets the category and an identifier itself; title and body reach the center as
  // given, markup left untouched.
  EXPECT_EQ(center->added[0].category, "cobrivant.notify");
  EXPECT_EQ(center->added[0].title, "Title");
  EXPECT_EQ(center->added[0].body, "<b>Body</b>");
  EXPECT_FALSE(center->added[0].identifier.empty());

  // From here the center refuses. The failure text ends up inside the thrown error's message,
  // between a fixed prefix and a full stop.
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

// Runs posted work at once, on the posting thread.
class InlineQueue final : public MainQueue {
 public:
  // Runs work at once, so the notifier reaches the center with no wait. The delayed and repeating
  // posts throw, so any use of them fails the test.
  void post(std::function<void()> fn) override { fn(); }
  std::shared_ptr<MainQueueHandle> postAfter(double, std::function<void()>) override {
    throw std::logic_error("not used");
  }
  std::shared_ptr<MainQueueHandle> every(double, std::function<void()>) override { throw std::logic_error("not used"); }
};

// The desktop answers only when the test says so.
class SlowCenter final : public UserNotificationCenter {
 public:
  void setCategories(std::vector<NotificationCategory>) override {}
  void requestAuthorization() override {}
  void add(UserNotificationRequest) override {}
  void setResponseHandler(ResponseHandler) override {}
  void add(UserNotificationRequest request, Posted done) override {
    // The mutex guards `added` and `pending`, which the tool thread fills while the test thread
    // polls them.
    std::lock_guard lock(mutex);
    added.push_back(std::move(request));
    // The callback is kept unanswered until the test calls it, which stands for a slow desktop.
    pending = std::move(done);
  }
  std::mutex mutex;
  std::vector<UserNotificationRequest> added;
  Posted pending;
};

// What the tool reports is what happened: a post the app never got to is
// not made later, and one that went out is not reported as failed however
// long the desktop takes to answer.
TEST(CenterMacNotifier, TheOutcomeIsWhatHappenedWhateverTheWait) {
  ManualMainQueue busy;
  auto center = std::make_shared<SlowCenter>();
  // Nobody drains this queue before the zero timeout runs out, so the post must give up and throw.
  CenterMacNotifier late(busy, center, std::chrono::milliseconds(0));
  try {
    late.post("T", "B");
    ADD_FAILURE() << "a post the app never got to was reported delivered";
  } catch (const MacCapabilityError& error) {
    EXPECT_STREQ(
        error.what(),
        "The desktop couldn't post the notification: the app was too busy to post it within 0 seconds, so it was "
        "not shown.");
  }
  // Running the queued work afterwards must not post: work the tool was told had failed stays
  // undone.
  busy.drain();
  EXPECT_TRUE(center->added.empty()) << "the notification went out after the tool said it had not";

  InlineQueue prompt;
  // The zero timeout covers only getting onto the main queue. Once the center has the request,
  // post waits for its answer however long that takes, and does not throw.
  CenterMacNotifier slow(prompt, center, std::chrono::milliseconds(0));
  std::atomic<bool> returned = false;
  std::jthread tool([&] {
    EXPECT_NO_THROW(slow.post("T", "B"));
    returned = true;
  });
  ASSERT_TRUE(test::eventually([&] {
    std::lock_guard lock(center->mutex);
    return static_cast<bool>(center->pending);
  }));
  EXPECT_FALSE(returned);
  // A nullopt answer is taken as success: the blocked post then returns.
  center->pending(std::nullopt);
  tool.join();
  EXPECT_TRUE(returned);
}

TEST(CenterMacNotifier, AClosedAppIsARefusal) {
  ManualMainQueue queue;
  auto center = std::make_shared<ScriptedCenter>();
  CenterMacNotifier notifier(queue, center);
  // With the test's shared pointer released, the notifier is expected to report denied and to
  // refuse to post.
  center.reset();
  onToolThread(queue, [&] {
    EXPECT_EQ(notifier.permission(), MacPermission::denied);
    EXPECT_THROW(notifier.post("T", "B"), MacCapabilityError);
  });
}

}  // namespace
}  // namespace bv
