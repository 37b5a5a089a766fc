#pragma once

#include <stop_token>

#include "core/json/json_value.h"
#include "localtools/local_tool_name.h"
#include "localtools/tool_input.h"

namespace bv {

// The executor of the "mac_" tools, as the dispatcher hands them on: the
// input unchanged, scope included.
class MacCapabilityExecuting {
 public:
  virtual ~MacCapabilityExecuting() = default;
  virtual JSONValue execute(LocalToolName tool, const ToolInput& input, std::stop_token stop) = 0;
};

}  // namespace bv
