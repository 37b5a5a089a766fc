#pragma once

#include <memory>
#include <string>

#include "core/concurrency/monotonic_clock.h"
#include "localtools/mac/mac_searching.h"

namespace bv {

// Where the index answers: the desktop's file miner on the session bus.
struct TrackerEndpoint {
  std::string service = "org.freedesktop.Tracker3.Miner.Files";
  std::string busAddress;  // empty: the session bus
};

// The search over the desktop's file index (Tracker 3's file miner). Each
// search connects anew on the calling thread; where the index does not answer
// or fails, the fallback searches instead. Terms reach the index only as
// bound parameters. Hits are below the folder and of the kind asked for; the
// tool filters them further like any other back end's.
class TrackerSearch final : public MacSearching {
 public:
  static constexpr double kTimeLimitSeconds = 10;
  using Endpoint = TrackerEndpoint;

  TrackerSearch(MonotonicClock& clock, std::shared_ptr<MacSearching> fallback, Endpoint endpoint = {},
                double timeLimitSeconds = kTimeLimitSeconds)
      : clock_(clock), fallback_(std::move(fallback)), endpoint_(std::move(endpoint)), timeLimit_(timeLimitSeconds) {}

  MacFolderSearchResult search(const FolderScope& folder, const std::vector<std::string>& terms, MacSearchKind kind,
                               std::stop_token stop) override;

 private:
  MonotonicClock& clock_;
  std::shared_ptr<MacSearching> fallback_;
  Endpoint endpoint_;
  std::chrono::duration<double> timeLimit_;
};

}  // namespace bv
