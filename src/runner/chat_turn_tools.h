#pragma once

#include <stop_token>
#include <vector>

#include "api/client/api_client.h"
#include "api/records/claim_records.h"
#include "api/records/inference_records.h"
#include "core/json/json_value.h"
#include "runner/local_tool_runner.h"

namespace bv {

// Runs the accepted tool calls of one model answer and gives one output per
// call, in call order. Local tools run first, one at a time, each finished
// before the next starts; a local tool's failure becomes {"error": what()}
// and the walk goes on. A stop (bv::Cancelled) is never turned into an output:
// it ends the walk, so no further local call starts, and is passed on. The
// other calls then go to the server (see executeServerTools), whose failure is
// the failure of the whole call.
std::vector<JSONValue> executeTools(const std::vector<InferToolCall>& calls, const LocalToolRunner& localTools,
                                    APIClient& client, const ClaimDescriptor& claim, std::stop_token stop);

// The server's tools: one call alone; several as one batch, sent again one by
// one (concurrently, outputs kept by position) when the server refuses the
// batch as invalid, undecodable or unknown, or answers without exactly one
// result for each call.
std::vector<JSONValue> executeServerTools(const std::vector<InferToolCall>& calls, APIClient& client,
                                          const ClaimDescriptor& claim, std::stop_token stop);

}  // namespace bv
