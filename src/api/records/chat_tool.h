#pragma once

#include <functional>
#include <string>

#include "core/json/node.h"
#include "core/json/value.h"

namespace bv {

// The name of a tool as the model gave it; any text is a valid name.
struct ChatTool {
  std::string rawValue;
  bool operator==(const ChatTool&) const = default;
};

inline json::Value encodeChatTool(const ChatTool& tool) { return json::Value(tool.rawValue); }
inline ChatTool decodeChatTool(const json::Node& node) { return ChatTool{node.string()}; }

}  // namespace bv

template <>
struct std::hash<bv::ChatTool> {
  std::size_t operator()(const bv::ChatTool& tool) const noexcept { return std::hash<std::string>{}(tool.rawValue); }
};
