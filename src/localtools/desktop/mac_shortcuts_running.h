#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "localtools/desktop/mac_process_running.h"

namespace bv {

// The installed shortcuts as listed, before any name check.
struct MacShortcutListing {
  std::vector<std::string> names;
  bool truncated = false;
};

// Where the user's shortcuts live and how one runs. Blocking; throws
// MacCapabilityError or bv::Cancelled.
class MacShortcutsRunning {
 public:
  virtual ~MacShortcutsRunning() = default;
  // A listing that fails throws "Couldn't list shortcuts: " + reason.
  virtual MacShortcutListing list(std::stop_token stop) = 0;
  // Runs one (valid) name with the optional input file, writing its output
  // into `outputPath`; `runDirectory` is the run's own private folder.
  virtual MacProcessResult run(const std::string& name, const std::optional<std::string>& inputPath,
                               const std::string& outputPath, const std::string& runDirectory,
                               std::stop_token stop) = 0;
};

}  // namespace bv
