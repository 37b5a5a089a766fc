#include "runner/runner_push_token_uploader.h"

namespace bv {

void RunnerPushTokenUploader::uploadPushToken(const std::string& token, std::stop_token stop) {
  const auto tokens = runner_->client().currentTokens();
  if (!tokens) throw APIError::signedOut();
  runner_->client().registerPushToken(tokens->deviceId, token, PushTokenEnvironment::production, std::move(stop));
}

}  // namespace bv
