#pragma once

#include <functional>
#include <memory>
#include <stop_token>

#include "core/json/json_value.h"
#include "localtools/local_tool_executor.h"
#include "localtools/local_tool_name.h"
#include "localtools/tool_input.h"

namespace bv {

// How a chat turn runs one local tool call: blocks until the tool ends and
// returns its output, or throws its error (bv::Cancelled once stopped).
using LocalToolRunner = std::function<JSONValue(LocalToolName, const ToolInput&, std::stop_token)>;

// The runner over the app's dispatcher; empty when there is none, which means
// this computer has no local folder access.
LocalToolRunner localToolRunner(std::shared_ptr<LocalToolExecutor> executor);

}  // namespace bv
