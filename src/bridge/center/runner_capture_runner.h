/*
 * Adapts the app's runner controller to CaptureRunner: pairing is read from its observable, input
 * requests come from its device client, and submission is handed straight to the controller.
 */
#pragma once

#include <memory>

#include "bridge/center/capture_runner.h"
#include "runner/runner_controller.h"

namespace bv {

// The capture center's runner: the app's runner controller and its client.
class RunnerCaptureRunner final : public CaptureRunner {
 public:
  explicit RunnerCaptureRunner(std::shared_ptr<RunnerController> runner) : runner_(std::move(runner)) {}
  bool isPaired() const override { return runner_->isPaired().get(); }
  std::vector<InputRequestItem> inputRequests(std::stop_token stop) override {
    // Only the requests list of the client's answer is kept.
    return runner_->deviceClient().inputRequests(std::move(stop)).requests;
  }
  void submit(const ConfirmedCapture& capture, std::stop_token stop) override {
    runner_->submit(capture, std::move(stop));
  }

 private:
  std::shared_ptr<RunnerController> runner_;
};

}  // namespace bv
