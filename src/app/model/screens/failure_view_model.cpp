/*
 * Guards the retry callback so that repeated presses run it once, until reset re-arms it.
 */
#include "app/model/screens/failure_view_model.h"

namespace bv {

void FailureViewModel::pressPrimary() {
  if (retrying_) return;
  retrying_ = true;
  if (retry_) retry_();
}

}  // namespace bv
