#pragma once

#include <vector>

#include "api/records/input_request_records.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"

namespace bv {

// The intake of browser captures as the app model's views read it; the
// capture center adopts it.
class CaptureInbox {
 public:
  virtual ~CaptureInbox() = default;
  // The runs whose weekly review waits for evidence, as last loaded.
  virtual Observable<std::vector<InputRequestItem>>& targets() = 0;
  // True when the last load failed: an empty list then does not mean that
  // no run waits.
  virtual Observable<bool>& targetsLoadFailed() = 0;
  // Loads the runs again, off the main thread; the latest load's answer
  // stands, whoever asked for it.
  virtual void loadTargets() = 0;
  // Forgets the runs, when the workspace they came from is signed out of.
  virtual void forgetTargets() = 0;
};

// No intake: nothing is ever loaded.
class NullCaptureInbox final : public CaptureInbox {
 public:
  explicit NullCaptureInbox(MainQueue& queue) : targets_(queue, {}), loadFailed_(queue, false) {}
  Observable<std::vector<InputRequestItem>>& targets() override { return targets_; }
  Observable<bool>& targetsLoadFailed() override { return loadFailed_; }
  void loadTargets() override {}
  void forgetTargets() override {}

 private:
  Observable<std::vector<InputRequestItem>> targets_;
  Observable<bool> loadFailed_;
};

}  // namespace bv
