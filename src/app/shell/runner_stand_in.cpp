/*
 * Builds RunnerControllerStandIn from the queue, origin, key store and local tools it keeps, and
 * answers any input-request fetch with an error, because it is never paired.
 */
#include "app/shell/runner_stand_in.h"

#include <stdexcept>

namespace bv {

RunnerControllerStandIn::RunnerControllerStandIn(MainQueue& queue, std::string origin,
                                                 std::unique_ptr<KeyStoring> keyStore,
                                                 std::shared_ptr<LocalToolExecutor> localTools)
    : origin_(std::move(origin)),
      keyStore_(std::move(keyStore)),
      localTools_(std::move(localTools)),
      powerLink_(queue) {}

InputRequestList RunnerControllerStandIn::inputRequests(std::stop_token) {
  // This throws instead of returning an empty list, so a caller that asks anyway sees a failure.
  throw std::runtime_error("This Mac is not paired with Brivanta.");
}

}  // namespace bv
