#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "api/records/input_request_records.h"

namespace bv {

// What the attention poll reads of this computer's runner. Main thread.
class AttentionRunner {
 public:
  virtual ~AttentionRunner() = default;
  virtual bool isPaired() const = 0;
  // Paused on this computer, or stopped: the poll leaves the list as it is.
  // (Paused from the server, the runner still polls.)
  virtual bool isPausedOrStopped() const = 0;
  // The workspace this computer is paired with now, if known.
  virtual std::optional<std::string> pairedWorkspaceSlug() const = 0;
};

// The desktop API's input-requests operation.
class InputRequestFetching {
 public:
  virtual ~InputRequestFetching() = default;
  // Blocking; called on a worker thread. Throws on any failure; a stop ends
  // it with bv::Cancelled.
  virtual InputRequestList inputRequests(std::stop_token stop) = 0;
};

}  // namespace bv
