#include "platform/linux/glib/context_thread.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/concurrency/thread_name.h"

namespace bv {
namespace {

TEST(ContextThread, RunsCallsOnANamedThreadOfItsOwn) {
  glib::ContextThread thread("bv-test-bus");
  std::string name;
  std::thread::id id;
  thread.invoke([&] {
    name = thisThreadName();
    id = std::this_thread::get_id();
  });
  EXPECT_EQ(name, "bv-test-bus");
  EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_THROW(thread.invoke([] { throw std::runtime_error("refused"); }), std::runtime_error);
}

// Several threads hand work over while the thread is busy with earlier work;
// what they wrote before posting is seen there, each poster's work in order.
// `seen` is touched only on the context thread: the sanitizer checks the
// hand-off orders it.
TEST(ContextThread, WorkPostedFromManyThreadsRunsThereInEachPostersOrder) {
  glib::ContextThread thread("bv-test-bus");
  std::vector<std::pair<int, int>> seen;
  std::vector<std::thread> posters;
  for (int poster = 0; poster < 4; ++poster) {
    posters.emplace_back([&, poster] {
      for (int i = 0; i < 300; ++i) {
        auto payload = std::make_shared<std::pair<int, int>>(poster, i);
        thread.post([&seen, payload] { seen.push_back(*payload); });
        if (i % 50 == 0) thread.invoke([] { std::this_thread::yield(); });
      }
    });
  }
  for (auto& poster : posters) poster.join();
  std::vector<std::pair<int, int>> copy;
  thread.invoke([&] { copy = seen; });
  ASSERT_EQ(copy.size(), 4u * 300u);
  std::map<int, int> next;
  for (const auto& [poster, i] : copy) EXPECT_EQ(i, next[poster]++) << "poster " << poster;
}

TEST(ContextThread, WorkStillQueuedAtTheEndRunsBeforeTheThreadStops) {
  std::optional<glib::ContextThread> thread(std::in_place, "bv-test-bus");
  int ran = 0;
  for (int i = 0; i < 20; ++i) thread->post([&ran] { ++ran; });
  thread.reset();
  EXPECT_EQ(ran, 20);
}

}  // namespace
}  // namespace bv
