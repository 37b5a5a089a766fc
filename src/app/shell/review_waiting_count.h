#pragma once

#include <cstddef>

#include "app/model/app/files_waiting_for_review.h"
#include "core/concurrency/observable_operators.h"
#include "evidence/local_evidence_center.h"

namespace bv {

// The number of items in the review queue, for the dock badge. `center`
// outlives it. Main thread.
class ReviewWaitingCount final : public FilesWaitingForReview {
 public:
  explicit ReviewWaitingCount(LocalEvidenceCenter& center)
      : count_(readOnChange<std::size_t>([&center] { return center.queue().get().size(); }, center.queue())) {}

  Observable<std::size_t>& waitingForReview() override { return count_; }

 private:
  Observable<std::size_t> count_;
};

}  // namespace bv
