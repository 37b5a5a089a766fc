#pragma once

#include <chrono>
#include <functional>

namespace bv {
class ManualMainQueue;
}

namespace bv::test {

// Polls `condition` with short sleeps until it holds; false once `limit`
// has passed. For states other threads reach that nothing announces; the
// limit only keeps a broken test from hanging, so it is generous.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20));

// The same, draining `queue` before each look: for work that other threads
// post to the main queue on their way to the state.
bool eventually(ManualMainQueue& queue, const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace bv::test
