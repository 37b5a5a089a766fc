#pragma once

#include <exception>

// Doubles for the capture center's neighbours: the runner controller and the
// bridge transport.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/app/bridge_error.h"
#include "bridge/app/transport.h"
#include "bridge/center/capture_runner.h"
#include "core/concurrency/cancelled.h"

namespace bv::test {

// A runner whose pairing, waiting reviews and submission outcome a test sets.
// A held submission waits until released. Thread-safe.
class FakeCaptureRunner final : public CaptureRunner {
 public:
  std::atomic<bool> paired{true};

  void setTargets(std::vector<InputRequestItem> targets) {
    std::lock_guard lock(mutex_);
    targets_ = std::move(targets);
    targetsFail_ = false;
  }
  void failTargets() {
    std::lock_guard lock(mutex_);
    targetsFail_ = true;
  }
  // Null: submissions succeed again.
  void failSubmissions(std::exception_ptr failure) {
    std::lock_guard lock(mutex_);
    submitFailure_ = std::move(failure);
  }
  void clearSubmitted() {
    std::lock_guard lock(mutex_);
    submitted_.clear();
  }
  void holdSubmissions() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  std::vector<ConfirmedCapture> submitted() const {
    std::lock_guard lock(mutex_);
    return submitted_;
  }
  int targetLoads() const {
    std::lock_guard lock(mutex_);
    return loads_;
  }

  // Runs before each load answers, with the load's number (from 1), outside the lock.
  std::function<void(int)> beforeTargets;

  bool isPaired() const override { return paired; }
  std::vector<InputRequestItem> inputRequests(std::stop_token) override {
    int call;
    std::vector<InputRequestItem> answer;
    bool fail;
    {
      // What the server holds when the request arrives.
      std::lock_guard lock(mutex_);
      call = ++calls_;
      answer = targets_;
      fail = targetsFail_;
    }
    if (beforeTargets) beforeTargets(call);
    std::lock_guard lock(mutex_);
    ++loads_;
    if (fail) throw std::runtime_error("transport(connection refused)");
    return answer;
  }
  int targetCalls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void submit(const ConfirmedCapture& capture, std::stop_token stop) override {
    std::unique_lock lock(mutex_);
    submitted_.push_back(capture);
    changed_.wait(lock, [&] { return !held_ || stop.stop_requested(); });
    throwIfCancelled(stop);
    if (submitFailure_) std::rethrow_exception(submitFailure_);
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<InputRequestItem> targets_;
  bool targetsFail_ = false;
  std::exception_ptr submitFailure_;
  bool held_ = false;
  std::vector<ConfirmedCapture> submitted_;
  int loads_ = 0;
  int calls_ = 0;
};

// A transport that keeps the handler for the test to call, or fails to start.
class FakeBridgeTransport final : public BridgeTransport {
 public:
  struct Shared {
    BridgeCaptureHandler handler;
    std::optional<BridgeError> startFailure;
    int starts = 0;
  };
  explicit FakeBridgeTransport(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  void start(BridgeCaptureHandler onCapture) override {
    ++shared_->starts;
    if (shared_->startFailure) throw *shared_->startFailure;
    shared_->handler = std::move(onCapture);
  }
  void stop() override {}

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace bv::test
