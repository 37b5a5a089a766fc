/*
 * Decides which tool names from a model answer are accepted and keeps that answer's calls only up
 * to the first refused name, which it records.
 */
#include "runner/chat_tool_names.h"

namespace bv {

namespace {

bool isLowerLetter(char c) { return c >= 'a' && c <= 'z'; }
bool isNameCharacter(char c) { return isLowerLetter(c) || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

bool isAcceptedToolName(std::string_view name) {
  // Length must be 2 to 64 and the first character a lower-case letter: "read_file" passes, while
  // "a", "Read" and "_x" fail.
  if (name.size() < 2 || name.size() > 64 || !isLowerLetter(name.front())) return false;
  for (const char c : name.substr(1)) {
    if (!isNameCharacter(c)) return false;
  }
  return true;
}

AcceptedToolCalls acceptToolCalls(const std::vector<InferToolCall>& calls) {
  AcceptedToolCalls out;
  for (const InferToolCall& call : calls) {
    if (!isAcceptedToolName(call.tool.rawValue)) {
      // The walk stops here, so any later call is dropped even if its name is valid.
      out.rejectedName = call.tool.rawValue;
      break;
    }
    out.accepted.push_back(call);
  }
  return out;
}

}  // namespace bv
