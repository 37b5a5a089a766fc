#pragma once

#include "localtools/desktop/mac_process_running.h"

namespace bv {

// Runs the program in a process group of its own with standard input from
// /dev/null; both output streams are drained into capped buffers; at the time
// limit or on a stop the group gets SIGTERM and, half a second later,
// SIGKILL. Failures are MacCapabilityError::failed with "Failed to launch
// <name>: <reason>" or "<name> timed out after <whole seconds>s".
class MacSystemProcessRunner final : public MacProcessRunning {
 public:
  static constexpr std::size_t kMaxErrorBytes = 4096;

  MacProcessResult run(const std::string& executablePath, const std::vector<std::string>& arguments,
                       double timeoutSeconds, std::size_t maxOutputBytes, std::stop_token stop,
                       const std::optional<std::vector<std::string>>& environment = std::nullopt) override;
};

}  // namespace bv
