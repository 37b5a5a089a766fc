/*
 * Seeds the reference server with one weekly-review input request for metrics evidence, under the
 * caller's run and request ids.
 */
#pragma once

#include <string>

#include "support/reference_server.h"

namespace bv::test {

// A weekly review on the reference server that waits for metrics evidence.
inline void scheduleMetricsInputRequest(ReferenceServer& server, const std::string& runId,
                                        const std::string& inputRequestId) {
  // A capture submitted later must carry these same runId and inputRequestId values to answer this
  // request.
  server.control("input-requests",
                 json::Object{{"requests", json::Array{json::Object{{"runId", runId},
                                                                    {"inputRequestId", inputRequestId},
                                                                    {"runTitle", "Weekly review"},
                                                                    {"workspaceName", "Acme"},
                                                                    {"purpose", "weekly_review.metrics"}}}}});
}

}  // namespace bv::test
