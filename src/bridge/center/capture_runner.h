#pragma once

#include <stop_token>
#include <vector>

#include "api/records/input_request_records.h"
#include "runner/confirmed_capture.h"

namespace bv {

// What the capture center needs of the runner controller.
class CaptureRunner {
 public:
  virtual ~CaptureRunner() = default;
  // Whether this computer is paired with a workspace. Safe from any thread:
  // the bridge asks it on a connection's thread.
  virtual bool isPaired() const = 0;
  // The weekly reviews waiting for evidence. Blocks; runs on a worker thread
  // and throws on failure.
  virtual std::vector<InputRequestItem> inputRequests(std::stop_token stop) = 0;
  // Sends a confirmed capture: grant, claim, commit. Blocks; runs on a worker
  // thread and throws on failure.
  virtual void submit(const ConfirmedCapture& capture, std::stop_token stop) = 0;
};

}  // namespace bv
