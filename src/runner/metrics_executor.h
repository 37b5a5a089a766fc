#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "api/records/input_request_records.h"
#include "api/records/step_result_records.h"
#include "core/concurrency/clock.h"
#include "core/time/date.h"
#include "runner/confirmed_capture.h"
#include "runner/step_executor.h"

namespace bv {

// Commits one set of dashboard metrics the user confirmed, as the result of
// the metrics step claimed with that capture's grant. Made for one capture and
// run once: the first run takes the capture, whatever then happens.
//
// Before committing it checks, in this order, and fails on the first that
// does not hold: the directive (StepError::stopped), that a capture is still
// pending (StepError::commitRejected "no pending capture"), the claim's kind
// and version (StepError::invalidResponse), the time since staging and the
// grant's expiry (CaptureRejection::grantExpired), the capture rules
// (CaptureValidator's rejection) and the content hash against the one the
// grant was asked for (CaptureRejection::hashMismatch). Nothing is retried or
// released here.
class MetricsExecutor final : public StepExecutor {
 public:
  // A grant prepared longer ago than this is not used.
  static constexpr std::chrono::seconds kMaxStagedAge{120};

  // `clock` tells the time since staging and whether the grant has expired.
  // `beforeCommit` hears the commit's run and key right before it leaves.
  MetricsExecutor(ConfirmedCapture capture, CaptureGrantResponse grant, std::string requestedContentHash, Date stagedAt,
                  std::shared_ptr<Clock> clock = std::make_shared<SystemClock>(), CommitNote beforeCommit = {});

  void run(StepExecution& execution, std::stop_token stop) override;

 private:
  struct Pending {
    ConfirmedCapture capture;
    CaptureGrantResponse grant;
    std::string requestedContentHash;
    Date stagedAt;
  };

  std::optional<Pending> takePending();

  std::mutex lock_;
  std::optional<Pending> pending_;
  const std::shared_ptr<Clock> clock_;
  const CommitNote beforeCommit_;
};

// Where the committed metrics came from: a tab's page or a local source's label.
SourceProvenance sourceProvenance(const ConfirmedCapture& capture);

// "sha256:" and the hex digest of the metrics' canonical text.
std::string metricsContentHash(const std::vector<NormalizedMetric>& metrics);

// The idempotency key of a metrics step's commit.
std::string metricsCommitKey(const ClaimDescriptor& claim);

}  // namespace bv
