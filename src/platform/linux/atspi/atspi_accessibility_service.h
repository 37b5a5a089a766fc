#pragma once

#include "computeruse/accessible_element.h"
#include "platform/linux/atspi/atspi_reading.h"

namespace bv {

// The accessibility service over AT-SPI's own bus, spoken directly with
// GDBus on private connections: the toolkit's accessibility library keeps
// one connection for the whole process, which GTK's own accessibility uses
// on the main thread. Trusted means the accessibility bus is switched on
// and can be reached.
class AtspiAccessibilityService final : public AccessibilityService {
 public:
  explicit AtspiAccessibilityService(AtspiReading::Limits limits = {}) : limits_(limits) {}

  bool isTrusted(std::stop_token stop) override;
  std::vector<RunningAppChoice> runningApplications(std::stop_token stop) override;
  std::shared_ptr<AccessibleApplication> application(std::int32_t pid, std::stop_token stop) override;

 private:
  // The reading of a request, or null (said in the log) without a bus.
  std::shared_ptr<AtspiReading> open(std::stop_token stop);

  const AtspiReading::Limits limits_;
};

}  // namespace bv
