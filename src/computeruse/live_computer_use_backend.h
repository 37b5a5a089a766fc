#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "computeruse/accessible_element.h"
#include "computeruse/computer_use_backend.h"
#include "computeruse/window_snapshot.h"
#include "core/concurrency/clock.h"
#include "core/time/date.h"

namespace bv {

// The session's backend over the platform's accessibility service: reads
// the focused window (else the first window, else the application itself)
// as a bounded tree and keeps, per process, the elements behind the last
// observation's references.
class LiveComputerUseBackend final : public ComputerUseBackend {
 public:
  explicit LiveComputerUseBackend(std::shared_ptr<AccessibilityService> service, Clock& clock = systemClock());

  bool isTrusted(std::stop_token stop) override;
  ObservedWindowState observe(std::int32_t pid, const std::string& appName, std::int64_t maxDepth,
                              std::int64_t maxNodes, std::stop_token stop) override;
  std::vector<RunningAppChoice> runningApplications(std::stop_token stop) override;

  // The references kept for the process (a copy).
  ElementReferences references(std::int32_t pid) const;

 private:
  const std::shared_ptr<AccessibilityService> service_;
  Clock& clock_;
  mutable std::mutex lock_;
  std::map<std::int32_t, ElementReferences> refCache_;
};

}  // namespace bv
