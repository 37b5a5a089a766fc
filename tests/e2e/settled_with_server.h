#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "support/eventually.h"
#include "support/manual_main_queue.h"
#include "support/reference_server.h"

namespace bv::test {

// Waits for `done`, draining `queue`; a wait that runs out fails the test
// with the routes the server saw, which tell where the app stopped.
inline bool settledWithServer(ManualMainQueue& queue, ReferenceServer& server, const std::function<bool()>& done) {
  if (eventually(queue, done, std::chrono::seconds(30))) return true;
  ADD_FAILURE() << "did not settle; the server saw " << ::testing::PrintToString(server.desktopRoutes());
  return false;
}

}  // namespace bv::test
