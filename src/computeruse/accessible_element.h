#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "computeruse/ax_records.h"
#include "computeruse/running_app_choice.h"

namespace bv {

// One element of another application's interface as the platform's
// accessibility service shows it. Read only. Each reader blocks on the
// target application and gives nothing where the element cannot be read
// (it vanished, its application does not answer, the reading was stopped).
class AccessibleElement {
 public:
  virtual ~AccessibleElement() = default;
  virtual std::optional<std::string> role() = 0;
  virtual std::optional<std::string> subrole() = 0;
  virtual std::optional<std::string> roleDescription() = 0;
  virtual std::optional<std::string> title() = 0;
  virtual std::optional<std::string> label() = 0;
  // Text as it stands; a number in its decimal form.
  virtual std::optional<std::string> value() = 0;
  virtual std::optional<bool> enabled() = 0;
  virtual std::optional<bool> focused() = 0;
  virtual std::optional<AXRect> frame() = 0;
  // Empty where they cannot be read.
  virtual std::vector<std::string> actions() = 0;
  // 0 where the children cannot be read.
  virtual std::int64_t childCount() = 0;
  // Null where that child cannot be read.
  virtual std::shared_ptr<AccessibleElement> childAt(std::int64_t index) = 0;
};

// An application's own element, with its windows.
class AccessibleApplication : public AccessibleElement {
 public:
  // Null where the application has none or does not say.
  virtual std::shared_ptr<AccessibleElement> focusedWindow() = 0;
  virtual std::shared_ptr<AccessibleElement> firstWindow() = 0;
};

// The platform's accessibility service. Every call blocks and is made off
// the main thread; a stop ends the waits early (the readers then give
// nothing).
class AccessibilityService {
 public:
  virtual ~AccessibilityService() = default;
  // Whether this process may read other applications, asked without
  // prompting the user.
  virtual bool isTrusted(std::stop_token stop) = 0;
  // Applications with windows, in the service's order, named as they name
  // themselves.
  virtual std::vector<RunningAppChoice> runningApplications(std::stop_token stop) = 0;
  // The application element of the process; one that reads nothing when
  // the process has none.
  virtual std::shared_ptr<AccessibleApplication> application(std::int32_t pid, std::stop_token stop) = 0;
};

}  // namespace bv
