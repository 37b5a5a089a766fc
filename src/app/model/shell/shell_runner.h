#pragma once

#include <optional>
#include <string>

#include "runner/runner_controlling.h"

namespace bv {

// What the application reads and drives of the runner controller besides
// the app model's runner interface. Main thread.
class ShellRunner : public RunnerControlling {
 public:
  // Binds the runner's callbacks and, when this computer is paired, starts
  // the claim loop. Returns at once.
  virtual void attach() = 0;
  // The one-line status, such as "Ready" or "Not paired".
  virtual std::string statusText() const = 0;
  virtual std::optional<std::string> pairedWorkspaceSlug() const = 0;
  // A step runs on this computer now.
  virtual bool hasActiveWork() const = 0;
};

}  // namespace bv
