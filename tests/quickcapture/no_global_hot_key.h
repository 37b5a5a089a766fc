#pragma once

#include <functional>
#include <optional>
#include <string>

#include "quickcapture/quick_capture_controller.h"

namespace bv::test {

// A desktop without a global shortcut for the tests that show the panel
// themselves: nothing is grabbed and nothing pressed.
class NoGlobalHotKey final : public GlobalHotKey {
 public:
  std::optional<std::string> unavailableReason() override { return "not in this test"; }
  std::optional<std::string> grab(std::function<void()>) override { return std::nullopt; }
  void release() override {}
};

}  // namespace bv::test
