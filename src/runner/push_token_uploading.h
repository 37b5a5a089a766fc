#pragma once

#include <stop_token>
#include <string>

namespace bv {

// How the push controller sends this device's push-notification token to the
// server; the runner controller's uploader adopts it.
class PushTokenUploading {
 public:
  virtual ~PushTokenUploading() = default;
  // Blocking; call from a worker thread. May throw; a stop ends it with Cancelled.
  virtual void uploadPushToken(const std::string& token, std::stop_token stop) = 0;
};

}  // namespace bv
