#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "api/records/device_power_state.h"
#include "core/concurrency/jitter_source.h"
#include "core/concurrency/sleeper.h"

namespace bv {

// The runner's tuning. Copied into every step execution, so the waits of the
// loop, the heartbeats and the commits share one sleeper and one jitter source.
struct RunnerConfig {
  // Base delay before the next claim after no work, a release or an expiry.
  double idlePollSeconds = 20;
  // Relative jitter of most delays: x × (1 + jitterFraction × (2r − 1)).
  double jitterFraction = 0.2;
  // Cap of the error backoff.
  double maxBackoffSeconds = 90;
  // Interval of the heartbeat beside an executing step.
  double heartbeatSeconds = 15;
  // Attempts of one commit; 0 fails every commit without sending it.
  std::int64_t commitAttempts = 3;
  // Pause between commit attempts.
  double retryDelaySeconds = 1;
  // Every wait of the runner, its heartbeats and its commits.
  std::shared_ptr<Sleeper> sleep = std::make_shared<RealSleeper>();
  // The random source of the jitter; read as uniform(0, 1).
  std::shared_ptr<JitterSource> random = std::make_shared<RandomJitterSource>();
  // The power snapshot sent with claims and presence. The composition root
  // passes the power sampler; this default reads as plugged in and nominal.
  std::function<DevicePowerState()> powerProvider = [] { return DevicePowerState{}; };
};

}  // namespace bv
