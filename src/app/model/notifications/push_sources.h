#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/concurrency/observable.h"
#include "runner/push_token_uploading.h"
#include "runner/runner_status.h"

namespace bv {

// What the push controller reads of this computer's runner controller. Main thread.
class PushRunner {
 public:
  virtual ~PushRunner() = default;
  virtual Observable<RunnerStatus>& status() = 0;
  virtual bool isPaired() const = 0;
  virtual std::optional<std::string> pairedWorkspaceSlug() const = 0;
  // The uploader that registers this device's push token with the server.
  virtual std::shared_ptr<PushTokenUploading> makeTokenUploader() = 0;
};

// The browser captures waiting for review, as the push controller opens them. Main thread.
class PushCaptures {
 public:
  virtual ~PushCaptures() = default;
  // The staged captures' identities, in staging order.
  virtual std::vector<std::string> stagedIds() const = 0;
  // Opens the confirmation sheet of that capture.
  virtual void present(const std::string& id) = 0;
};

}  // namespace bv
