/*
 * Registers a push token for the current session's device, throwing signedOut before any request
 * when no session exists.
 */
#include "runner/runner_push_token_uploader.h"

namespace bv {

void RunnerPushTokenUploader::uploadPushToken(const std::string& token, std::stop_token stop) {
  APIClient& client = runner_->deviceClient();
  const auto tokens = client.currentTokens();
  if (!tokens) throw APIError::signedOut();
  client.registerPushToken(tokens->deviceId, token, PushTokenEnvironment::production, std::move(stop));
}

}  // namespace bv
