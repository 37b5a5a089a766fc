/*
 * Produces one output per accepted tool call in the model's call order. Calls with a local tool
 * name run on this machine in turn, while the rest are gathered with their positions and sent to
 * the server afterwards. The server path sends a single request for one call and a batch for
 * several. It checks that the batch answer has exactly one result per call, and otherwise falls
 * back to concurrent single requests whose outputs go back into fixed slots.
 */
#include "runner/chat_turn_tools.h"

#include <cstddef>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "api/client/api_error.h"
#include "core/concurrency/cancelled.h"
#include "core/concurrency/task_group.h"
#include "core/log/log.h"
#include "runner/chat_turn_texts.h"

namespace bv {

namespace {

// Builds an object with the single key "error", which becomes the tool's output for the model to
// read.
JSONValue errorOutput(std::string description) { return JSONValue::Object{{"error", std::move(description)}}; }

JSONValue runLocal(LocalToolName tool, const InferToolCall& call, const LocalToolRunner& localTools,
                   const std::stop_token& stop) {
  // An empty runner never throws: every local call gets the no-access sentence as its output.
  if (!localTools) return errorOutput(std::string(chat_turn::kNoLocalAccessText));
  try {
    return localTools(tool, call.input, stop);
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& e) {
    // The model reads the tool's own sentence and may try another way.
    return errorOutput(e.what());
  }
}

// Ties each server tool request to the claim's run, attempt and generation and to this executor's
// version.
ToolRequest toolRequest(const InferToolCall& call, const ClaimDescriptor& claim) {
  return ToolRequest{claim.runId, claim.attemptId, claim.generation,           call.toolCallId,
                     call.tool,   call.input,      chat_turn::kExecutorVersion};
}

// Each call in its own request, all at once; the first failure cancels the rest.
std::vector<JSONValue> executeOneByOne(const std::vector<InferToolCall>& calls, APIClient& client,
                                       const ClaimDescriptor& claim, const std::stop_token& stop) {
  // Outputs are written by index from the spawned tasks, so each task touches only its own slot.
  std::vector<std::optional<JSONValue>> outputs(calls.size());
  {
    // The inner scope makes the group end before the slots are read, because the tasks hold
    // references to outputs, calls and client.
    TaskGroup group("bv-server-tool", stop);
    for (std::size_t i = 0; i < calls.size(); ++i) {
      group.spawn([&, i](std::stop_token childStop) {
        outputs[i] = client.tool(toolRequest(calls[i], claim), std::move(childStop));
      });
    }
    group.wait();
  }
  std::vector<JSONValue> ordered;
  ordered.reserve(outputs.size());
  // A slot that no task filled becomes a default JSONValue, which keeps the count equal to
  // calls.size().
  for (auto& output : outputs) ordered.push_back(output ? std::move(*output) : JSONValue());
  return ordered;
}

bool batchMayFallBack(const APIError& e) {
  // Only these three kinds allow the one-by-one retry; any other APIError passes through
  // executeServerTools unchanged.
  return e.kind() == APIError::Case::invalid || e.kind() == APIError::Case::decoding ||
         e.kind() == APIError::Case::notFound;
}

// The batch's outputs in call order, or none when the answer does not hold
// exactly one result for each call asked for. A repeated id counts as not
// exactly one: which of its outputs is meant cannot be told.
std::optional<std::vector<JSONValue>> batchOutputs(const std::vector<InferToolCall>& calls,
                                                   std::vector<BatchToolResultItem> results) {
  std::map<std::string, std::optional<JSONValue>, std::less<>> byId;
  // Each requested id gets an empty slot first, so results with ids that were not asked for can be
  // told apart and skipped.
  for (const InferToolCall& call : calls) byId.try_emplace(call.toolCallId);
  for (BatchToolResultItem& result : results) {
    const auto slot = byId.find(result.toolCallId);
    if (slot == byId.end()) continue;  // not asked for
    // A second result for an id that is already filled rejects the whole batch.
    if (slot->second) return std::nullopt;
    slot->second = std::move(result.output);
  }
  std::vector<JSONValue> ordered;
  ordered.reserve(calls.size());
  for (const InferToolCall& call : calls) {
    const auto& output = byId.at(call.toolCallId);
    // One missing result also rejects the batch, even if every other call was answered.
    if (!output) return std::nullopt;
    ordered.push_back(*output);
  }
  return ordered;
}

}  // namespace

std::vector<JSONValue> executeServerTools(const std::vector<InferToolCall>& calls, APIClient& client,
                                          const ClaimDescriptor& claim, std::stop_token stop) {
  if (calls.empty()) return {};
  // A single call never uses the batch endpoint, so it has no fallback: its failure is passed on.
  if (calls.size() == 1) return {client.tool(toolRequest(calls.front(), claim), stop)};

  BatchToolRequest batch{claim.runId, claim.attemptId, claim.generation, {}, chat_turn::kExecutorVersion};
  for (const InferToolCall& call : calls)
    batch.calls.push_back(BatchToolCallItem{call.toolCallId, call.tool, call.input});
  std::optional<std::vector<JSONValue>> outputs;
  try {
    // An answer without exactly one result per call leaves outputs empty and falls through to the
    // one-by-one path.
    outputs = batchOutputs(calls, client.toolsBatch(batch, stop));
    if (!outputs) {
      log::info(log::domain::runner,
                "the answer for the batch of server tools did not hold one result per call; calling them one by one");
    }
  } catch (const APIError& e) {
    if (!batchMayFallBack(e)) throw;
    log::info(log::domain::runner,
              std::string("the batch of server tools failed: ") + e.what() + "; calling them one by one");
  }
  if (outputs) return std::move(*outputs);
  return executeOneByOne(calls, client, claim, stop);
}

std::vector<JSONValue> executeTools(const std::vector<InferToolCall>& calls, const LocalToolRunner& localTools,
                                    APIClient& client, const ClaimDescriptor& claim, std::stop_token stop) {
  std::vector<std::optional<JSONValue>> outputs(calls.size());
  std::vector<InferToolCall> serverCalls;
  std::vector<std::size_t> serverPositions;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // Local calls run during this first walk, while server calls wait until every local one is
    // done. For [local A, server B, local C, server D], A and C run first, then B and D go as one
    // batch into slots 1 and 3.
    if (const auto tool = localToolName(calls[i].tool.rawValue)) {
      // A stop or hand-off ends the turn's local work here, before the next tool starts.
      throwIfCancelled(stop);
      outputs[i] = runLocal(*tool, calls[i], localTools, stop);
    } else {
      serverCalls.push_back(calls[i]);
      serverPositions.push_back(i);
    }
  }
  if (!serverCalls.empty()) {
    std::vector<JSONValue> serverOutputs = executeServerTools(serverCalls, client, claim, stop);
    // The bound on both sizes keeps a short server answer from writing past its positions;
    // unfilled slots become default values below.
    for (std::size_t j = 0; j < serverPositions.size() && j < serverOutputs.size(); ++j) {
      outputs[serverPositions[j]] = std::move(serverOutputs[j]);
    }
  }
  std::vector<JSONValue> ordered;
  ordered.reserve(outputs.size());
  for (auto& output : outputs) ordered.push_back(output ? std::move(*output) : JSONValue());
  return ordered;
}

}  // namespace bv
