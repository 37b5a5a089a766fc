#include "runner/local_tool_runner.h"

namespace bv {

// Adapts a shared LocalToolExecutor into a LocalToolRunner whose lambda holds its own share of the
// executor.
LocalToolRunner localToolRunner(std::shared_ptr<LocalToolExecutor> executor) {
  if (!executor) return {};
  return [executor = std::move(executor)](LocalToolName tool, const ToolInput& input, std::stop_token stop) {
    return executor->execute(tool, input, std::move(stop));
  };
}

}  // namespace bv
