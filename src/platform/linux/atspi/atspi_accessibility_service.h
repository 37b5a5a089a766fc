#pragma once

#include "computeruse/accessible_element.h"
#include "platform/linux/atspi/atspi_reading.h"
#include "platform/linux/atspi/atspi_window_activity.h"

namespace bv {

// The accessibility service over AT-SPI's own bus, spoken directly with
// GDBus on private connections: the toolkit's accessibility library keeps
// one connection for the whole process, which GTK's own accessibility uses
// on the main thread. Trusted means the accessibility bus is switched on
// and can be reached. From the first trust check that finds it on, the
// service follows which window of each application was last active, so
// that an application whose window lost the focus to Brivanta's panel is
// still read at the window the user was in.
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
  AtspiWindowActivity activity_;
};

}  // namespace bv
