#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/records/inference_records.h"

namespace bv {

// A tool name the executor accepts from the model: a lower-case ASCII letter,
// then 1 to 63 lower-case ASCII letters, digits or underscores.
bool isAcceptedToolName(std::string_view name);

// The calls of one answer up to the first refused name.
struct AcceptedToolCalls {
  std::vector<InferToolCall> accepted;  // in the model's order
  std::optional<std::string> rejectedName;
  bool operator==(const AcceptedToolCalls&) const = default;
};

// The first refused name ends the walk: it and every call after it are dropped.
AcceptedToolCalls acceptToolCalls(const std::vector<InferToolCall>& calls);

}  // namespace bv
