#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include "runner/push_token_uploading.h"
#include "runner/runner_controller.h"

namespace bv {

// Sends the device's push-notification token to the server for the paired
// device, always for the production environment. Without a device session
// it sends nothing and fails with APIError::signedOut.
class RunnerPushTokenUploader final : public PushTokenUploading {
 public:
  explicit RunnerPushTokenUploader(std::shared_ptr<RunnerController> runner) : runner_(std::move(runner)) {}

  void uploadPushToken(const std::string& token, std::stop_token stop) override;

 private:
  std::shared_ptr<RunnerController> runner_;
};

}  // namespace bv
