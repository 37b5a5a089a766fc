#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>

#include "api/client/http_transport.h"
#include "core/concurrency/sleeper.h"

namespace bv::test {

// A small workspace server behind a transport: every claim hands out a new
// draft step (run "run-<n>"), heartbeats say continue, the model answers a
// plain draft after a short real pause, and commits are recorded per
// idempotency key. It counts claims in flight, so a test can tell whether two
// loops ever claimed at once. Thread-safe.
class WorkServer final : public HTTPTransport {
 public:
  HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override;
  HTTPResponse stream(const HTTPRequest& request, const LineCallback& onLine, std::stop_token stop) override;

  // How many commit requests reached the server with each idempotency key.
  std::map<std::string, int> commitsByKey() const;
  int claims() const { return claims_.load(); }
  int mostClaimsAtOnce() const { return mostClaimsAtOnce_.load(); }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, int> commits_;
  std::atomic<int> claims_{0};
  std::atomic<int> claimsInFlight_{0};
  std::atomic<int> mostClaimsAtOnce_{0};
};

// Sleeps a thousandth of the time asked for, in real time, so that threaded
// tests run the runner's real interleavings quickly. Ends early on a stop.
class ScaledSleeper final : public Sleeper {
 public:
  explicit ScaledSleeper(double scale = 0.001) : scale_(scale) {}
  void sleep(double seconds, std::stop_token stop) override;

 private:
  double scale_;
};

}  // namespace bv::test
