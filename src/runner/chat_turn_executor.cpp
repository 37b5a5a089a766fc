/*
 * Drives one claimed chat turn step by step. Each step checks the heartbeat directive, streams an
 * inference through a cancellable wrapper and then follows the answer. A text answer is committed
 * as the turn's final step. Tool calls are filtered by name, run through executeTools and
 * committed as a step whose results feed the next request. All steps share the StepExecution,
 * whose directive is read before each step and each commit. A handoff releases the lease at most
 * once through releaseQuietly.
 */
#include "runner/chat_turn_executor.h"

#include <exception>
#include <utility>
#include <variant>

#include "core/concurrency/cancelled.h"
#include "core/log/log.h"
#include "runner/chat_tool_names.h"
#include "runner/chat_turn_texts.h"
#include "runner/chat_turn_tools.h"
#include "runner/step_error.h"

namespace bv {

namespace {

using Disposition = ChatTurnStepResult::Disposition;
using Part = ChatTurnStepResult::Part;

ChatTurnStepResult::Part textPart(std::string text) { return Part{Part::Text{std::move(text)}}; }

// A release that fails is left alone: the server takes the step back when
// its lease runs out.
void releaseQuietly(StepExecution& execution, const std::stop_token& stop) {
  // Cancelled is rethrown so a stop still ends the caller. Only other failures are logged and
  // swallowed.
  try {
    execution.releaseOnce(stop);
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& error) {
    log::warning(log::domain::runner, "release of " + stepLogName(execution.claim()) + " failed: " + error.what() +
                                          "; the server takes it back when its lease runs out");
  }
}

// Runs `work` so that a stop or handoff directive cancels it. None when it was
// cancelled that way (after releasing the lease on a handoff); a stop of the
// caller's own `stop` is passed on.
template <class Work>
auto cancellable(StepExecution& execution, const std::stop_token& stop, Work&& work)
    -> std::optional<std::invoke_result_t<Work&, std::stop_token>> {
  try {
    return execution.withCancellableWork(std::forward<Work>(work), stop);
  } catch (const Cancelled&) {
    // The caller's own stop propagates as Cancelled. Only a directive-driven cancel becomes none,
    // and a stop directive returns none without a release.
    if (stop.stop_requested()) throw;
    if (execution.directive() == HeartbeatDirective::handoff) releaseQuietly(execution, stop);
    return std::nullopt;
  }
}

// The directive is read again just before the commit, so a step whose work finished after a
// handoff or stop is not committed. Each case throws StepError::stopped rather than returning.
void commitStep(StepExecution& execution, const ChatTurnIdentity& turn, std::int64_t stepIndex, std::vector<Part> parts,
                Disposition disposition, const std::stop_token& stop) {
  switch (execution.directive()) {
    case HeartbeatDirective::continue_: break;
    case HeartbeatDirective::handoff: releaseQuietly(execution, stop); throw StepError::stopped();
    case HeartbeatDirective::stop: throw StepError::stopped();
  }
  ChatTurnStepResult result{chat_turn::kStepVersion, turn.conversationId, turn.turnId, stepIndex,
                            std::move(parts),        disposition};
  // The key depends only on the turn and the index, so committing the same step again reuses one
  // key, for example "r1:step:2".
  execution.commit(StepResult{std::move(result)}, chat_turn::stepCommitKey(turn.turnId, stepIndex), stop);
}

}  // namespace

namespace chat_turn {

InferRequest inferRequest(const ClaimDescriptor& claim, std::vector<InferToolResult> toolResults,
                          std::int64_t stepIndex) {
  // The tool results passed in are every result gathered in this turn so far, not just those of
  // the previous step.
  return InferRequest{claim.runId,         claim.workerId,         claim.attemptId, claim.generation,
                      InferTask::chatTurn, std::move(toolResults), stepIndex,       kExecutorVersion};
}

ToolStep toolStep(const std::vector<InferToolCall>& accepted, const std::vector<JSONValue>& outputs,
                  const std::optional<std::string>& rejectedName, const std::string& answerText,
                  std::int64_t stepIndex) {
  ToolStep step;
  // Pairs only as many calls as there are outputs, so a shorter output list leaves the extra
  // accepted calls out of both parts and results.
  for (std::size_t i = 0; i < accepted.size() && i < outputs.size(); ++i) {
    const InferToolCall& call = accepted[i];
    step.parts.push_back(Part{Part::Tool{call.toolCallId, call.tool, call.input, outputs[i]}});
    step.results.push_back(InferToolResult{call.toolCallId, call.tool, outputs[i]});
  }
  // A refused name makes the step final before any answer text is added, so the model's own text
  // is not committed in that case.
  if (rejectedName) {
    step.parts.push_back(textPart(rejectedToolText(*rejectedName)));
    step.disposition = Disposition::final;
    return step;
  }
  if (!answerText.empty()) step.parts.push_back(textPart(answerText));
  // At index 5 a step that asked for tools still ends the turn: its results are committed but no
  // step 6 will read them.
  if (stepIndex >= kHighestStepIndex) {
    step.parts.push_back(textPart(std::string(kStepLimitText)));
    step.disposition = Disposition::final;
  }
  return step;
}

}  // namespace chat_turn

ChatTurnExecutor::ChatTurnExecutor(LocalToolRunner localTools) : localTools_(std::move(localTools)) {}

void ChatTurnExecutor::run(StepExecution& execution, std::stop_token stop) {
  const ClaimDescriptor& claim = execution.claim();
  const ChatTurnIdentity turn = chatTurnIdentity(claim);
  std::vector<InferToolResult> toolResults;

  // If the resume index is above 5 the loop never runs and run() returns without committing
  // anything.
  for (std::int64_t stepIndex = turn.startIndex; stepIndex <= chat_turn::kHighestStepIndex; ++stepIndex) {
    switch (execution.directive()) {
      case HeartbeatDirective::continue_: break;
      // A handoff gives the lease back and a stop simply leaves. Neither case throws, so the turn
      // ends quietly.
      case HeartbeatDirective::handoff: releaseQuietly(execution, stop); return;
      case HeartbeatDirective::stop: return;
    }
    execution.reportProgress(chat_turn::stepLabel(stepIndex));

    const InferRequest request = chat_turn::inferRequest(claim, toolResults, stepIndex);
    // Each streamed delta only refreshes the progress label; the delta text itself is not kept
    // here.
    std::optional<InferResponse> answer = cancellable(execution, stop, [&](std::stop_token workStop) {
      const auto onDelta = [&](const std::string&) {
        execution.reportProgress(std::string(chat_turn::kStreamingLabel));
      };
      return execution.client().inferStream(request, onDelta, std::move(workStop));
    });
    if (!answer) return;

    // A draft answer is not valid for a chat turn and fails the step instead of being committed.
    if (std::holds_alternative<InferResponse::Draft>(answer->value)) {
      throw StepError::invalidResponse(std::string(chat_turn::kDraftAnswerText));
    }
    if (const auto* text = std::get_if<InferResponse::Text>(&answer->value)) {
      commitStep(execution, turn, stepIndex, {textPart(text->text)}, Disposition::final, stop);
      return;
    }
    // Only the tool-calls case remains at this point, so std::get cannot fail here.
    const auto& toolCalls = std::get<InferResponse::ToolCalls>(answer->value);

    const AcceptedToolCalls calls = acceptToolCalls(toolCalls.calls);
    std::vector<JSONValue> outputs;
    // When every name was refused nothing runs, outputs stays empty, and toolStep commits only the
    // stopped text.
    if (!calls.accepted.empty()) {
      execution.reportProgress(chat_turn::toolsLabel(calls.accepted));
      std::optional<std::vector<JSONValue>> ran = cancellable(execution, stop, [&](std::stop_token workStop) {
        return executeTools(calls.accepted, localTools_, execution.client(), claim, std::move(workStop));
      });
      if (!ran) return;
      outputs = std::move(*ran);
    }

    chat_turn::ToolStep step =
        chat_turn::toolStep(calls.accepted, outputs, calls.rejectedName, toolCalls.text, stepIndex);
    commitStep(execution, turn, stepIndex, std::move(step.parts), step.disposition, stop);
    // On a continuing step, the results are appended to those of earlier steps and sent with the
    // next step's request.
    if (step.disposition == Disposition::final) return;
    for (InferToolResult& result : step.results) toolResults.push_back(std::move(result));
  }
}

}  // namespace bv
