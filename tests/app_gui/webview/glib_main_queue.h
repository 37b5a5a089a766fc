#pragma once

#include "core/concurrency/main_queue.h"

namespace bv::test {

// The main queue over GLib's default main context, which the test drives by
// iterating it (see gui_wait.h).
class GlibMainQueue final : public MainQueue {
 public:
  void post(std::function<void()> fn) override;
  std::shared_ptr<MainQueueHandle> postAfter(double seconds, std::function<void()> fn) override;
  std::shared_ptr<MainQueueHandle> every(double seconds, std::function<void()> fn) override;
};

}  // namespace bv::test
