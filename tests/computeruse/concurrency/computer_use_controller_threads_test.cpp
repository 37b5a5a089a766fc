#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "computeruse/computer_use_controller.h"
#include "computeruse/fake_backend.h"
#include "support/eventually.h"
#include "support/manual_main_queue.h"

using namespace bv;

// The snapshot runs on the controller's own threads; its outcome reaches
// the main queue, and many at once all come back.
TEST(ComputerUseControllerThreads, ObservationsRunOffTheMainThreadAndComeBackOnIt) {
  ManualMainQueue queue;
  auto backend = std::make_unique<test::FakeBackend>();
  const auto mainThread = std::this_thread::get_id();
  std::atomic<bool> offMain{true};
  backend->whileObserving = [&] {
    if (std::this_thread::get_id() == mainThread) offMain = false;
  };
  auto controller = ComputerUseController::create(queue, std::move(backend), systemClock());
  int answered = 0;
  for (int i = 0; i < 16; ++i) {
    controller->observe(i, "App", 6, 180, [&](const auto& r) {
      EXPECT_EQ(std::this_thread::get_id(), mainThread);
      EXPECT_TRUE(std::holds_alternative<ObservedWindowState>(r));
      ++answered;
    });
  }
  ASSERT_TRUE(test::eventually(queue, [&] { return answered == 16; }));
  EXPECT_TRUE(offMain);
  EXPECT_TRUE(controller->lastObservation.get());
}

// Destroying the controller while a reading waits stops the reading and
// joins its thread; nothing comes back afterwards.
TEST(ComputerUseControllerThreads, DestroyingItWhileAReadingWaitsEndsTheReading) {
  ManualMainQueue queue;
  auto backend = std::make_unique<test::FakeBackend>();
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  backend->whileObserving = [&] {
    entered.set_value();
    released.wait();
  };
  auto controller = ComputerUseController::create(queue, std::move(backend), systemClock());
  bool called = false;
  controller->observe(1, "App", 6, 180, [&](const auto&) { called = true; });
  entered.get_future().wait();
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release.set_value();
  });
  controller.reset();
  releaser.join();
  queue.drain();
  EXPECT_FALSE(called);
}
