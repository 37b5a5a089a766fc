#pragma once

#include <cstddef>

#include "core/concurrency/observable.h"

namespace bv {

// What the dock badge reads of the review of local files: how many files and
// captures wait there for the user, also one handed in by another program
// whose review waits off the screen.
class FilesWaitingForReview {
 public:
  virtual ~FilesWaitingForReview() = default;
  virtual Observable<std::size_t>& waitingForReview() = 0;
};

}  // namespace bv
