#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "api/records/chat_turn_step_result.h"
#include "api/records/inference_records.h"
#include "runner/chat_turn_identity.h"
#include "runner/local_tool_runner.h"
#include "runner/step_executor.h"

namespace bv {

// Runs claimed chat turns on this machine, one model step at a time: a
// streamed inference, the tools the model asks for (local ones here, the rest
// on the server), and a commit of every step keyed "<run id>:step:<index>".
// A turn has at most six model steps (indices 0 to 5) and resumes at the
// index a "stepidx_" checkpoint input names.
//
// run() returns once the turn committed its final step, and also when it ends
// quietly: a stop or handoff directive at the start of a step or while work
// runs (a handoff releases the step's lease once), or a resume index beyond
// the last step. It fails with StepError::invalidResponse for a draft answer,
// StepError::stopped when the directive changed before a commit, or the
// failure of the inference, a server tool or a commit. A stop of `stop`
// itself ends it in bv::Cancelled.
//
// Holds nothing but the local tools, so one executor serves every turn.
class ChatTurnExecutor final : public StepExecutor {
 public:
  // Without local tools every local call answers that folder access is off.
  explicit ChatTurnExecutor(LocalToolRunner localTools = {});

  void run(StepExecution& execution, std::stop_token stop) override;

 private:
  const LocalToolRunner localTools_;
};

namespace chat_turn {

// The inference request of one model step.
InferRequest inferRequest(const ClaimDescriptor& claim, std::vector<InferToolResult> toolResults,
                          std::int64_t stepIndex);

// What one model step that asked for tools commits, and the results it hands
// to the next step.
struct ToolStep {
  std::vector<ChatTurnStepResult::Part> parts;
  std::vector<InferToolResult> results;
  ChatTurnStepResult::Disposition disposition = ChatTurnStepResult::Disposition::continue_;
  bool operator==(const ToolStep&) const = default;
};

// Pairs the accepted calls with their outputs, then ends the step: the stopped
// text when a name was refused, else the answer's text (when not empty) and,
// at the last index, the step-limit text.
ToolStep toolStep(const std::vector<InferToolCall>& accepted, const std::vector<JSONValue>& outputs,
                  const std::optional<std::string>& rejectedName, const std::string& answerText,
                  std::int64_t stepIndex);

}  // namespace chat_turn

}  // namespace bv
