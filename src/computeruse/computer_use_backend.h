#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "computeruse/ax_records.h"
#include "computeruse/running_app_choice.h"

namespace bv {

// How the session reaches the accessibility service. Every operation
// blocks and is called off the main thread.
class ComputerUseBackend {
 public:
  virtual ~ComputerUseBackend() = default;
  // The platform's trust check, without prompting.
  virtual bool isTrusted(std::stop_token stop) = 0;
  // A bounded, read-only snapshot of the application's focused window.
  // Throws ComputerUseError; a stop throws bv::Cancelled.
  virtual ObservedWindowState observe(std::int32_t pid, const std::string& appName, std::int64_t maxDepth,
                                      std::int64_t maxNodes, std::stop_token stop) = 0;
  // The applications the user can observe.
  virtual std::vector<RunningAppChoice> runningApplications(std::stop_token stop) = 0;
};

}  // namespace bv
