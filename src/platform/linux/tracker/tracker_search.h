#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/concurrency/sleeper.h"
#include "localtools/desktop/mac_searching.h"
#include "platform/linux/module/platform_module.h"
#include "platform/linux/tracker/tracker_index.h"

namespace bv {

// Where the index answers: the desktop's file miner on the session bus.
struct TrackerEndpoint {
  std::string service = "org.freedesktop.Tracker3.Miner.Files";
  std::string busAddress;  // empty: the session bus
};

// The search over the desktop's file index (Tracker 3's file miner), used
// only for folders the miner indexes below their top level: by default it
// does so for the XDG content folders but not for the home folder or
// Downloads, so other folders are left to the fallback's walk. Each run
// connects once; a folder's index work (connecting, asking, the first rows)
// ends at the time limit, and an index that fails or does not answer in time
// is given up for the rest of the run, said once, with the fallback walking
// instead. Terms reach the index only as bound parameters. Hits are below the
// folder and of the kind asked for; the tool filters them further like any
// other back end's. The index's library is in a module (brivanta-tracker.so
// beside the program) loaded by the first search; without it every folder
// is walked.
class TrackerSearch final : public MacSearching {
 public:
  static constexpr double kTimeLimitSeconds = 10;
  using Endpoint = TrackerEndpoint;

  explicit TrackerSearch(std::shared_ptr<MacSearching> fallback, Endpoint endpoint = {},
                         std::shared_ptr<Sleeper> sleeper = std::make_shared<RealSleeper>(),
                         double timeLimitSeconds = kTimeLimitSeconds,
                         std::filesystem::path module = moduleBesideSelf(kTrackerModuleFile))
      : module_(std::make_shared<PlatformModule>(
            std::move(module),
            PlatformModule::Spec{
                .feature = "File index search", .package = "libtracker-sparql-3.0-0", .entry = kTrackerModuleEntry})),
        fallback_(std::move(fallback)),
        endpoint_(std::move(endpoint)),
        sleeper_(std::move(sleeper)),
        timeLimit_(timeLimitSeconds) {}

  std::unique_ptr<MacSearchRun> begin(const std::vector<std::string>& terms, MacSearchKind kind,
                                      std::size_t wanted = kMaxRecords) override;

 private:
  std::shared_ptr<PlatformModule> module_;
  std::shared_ptr<MacSearching> fallback_;
  Endpoint endpoint_;
  std::shared_ptr<Sleeper> sleeper_;
  double timeLimit_;
};

}  // namespace bv
