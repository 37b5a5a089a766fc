#include "support/eventually.h"

#include <algorithm>
#include <thread>

#include "support/manual_main_queue.h"

namespace bv::test {

namespace {

// Quick to see a state that comes soon, and light on a costly condition
// (a D-Bus call, a file read) that takes a while to hold.
constexpr auto kFirstPause = std::chrono::milliseconds(1);
constexpr auto kLongestPause = std::chrono::milliseconds(16);

}  // namespace

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto pause = kFirstPause;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, kLongestPause);
  }
  return true;
}

bool eventually(ManualMainQueue& queue, const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  return eventually(
      [&] {
        queue.drain();
        return condition();
      },
      limit);
}

}  // namespace bv::test
