// Preparing the device key may wait on a keyring prompt for as long as the
// user takes to answer it; the main thread must run on meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "app/model/app/app_model_fixture.h"
#include "support/eventually.h"

namespace bv::test {
namespace {

using namespace std::chrono_literals;

TEST_F(AppModelTest, TheMainQueueRunsOnWhileTheKeyringPromptIsOpen) {
  ThreadedBackgroundWork threaded{"test-work"};
  std::promise<void> answer;
  std::shared_future<void> answered = answer.get_future().share();
  std::atomic<bool> promptOpen{false};
  runner->onThumbprint = [&] {
    promptOpen = true;
    // Bounded, so that a prompt on the main thread fails the test instead of hanging it.
    answered.wait_for(5s);
  };
  work = &threaded;
  model = makeModel(kOrigin);

  signInTo("acme");
  ASSERT_TRUE(eventually(queue, [&] { return promptOpen.load(); }));
  bool drawn = false;
  queue.post([&] { drawn = true; });
  queue.drain();
  EXPECT_TRUE(drawn);
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::preparing());

  answer.set_value();
  ASSERT_TRUE(eventually(queue, [&] { return model->pairingPhase.get() == PairingPhase::prompting(); }));
  EXPECT_NE(runner->thumbprintThread, std::this_thread::get_id());
}

}  // namespace
}  // namespace bv::test
