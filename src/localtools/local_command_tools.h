#pragma once

#include <stop_token>

#include "core/json/json_value.h"
#include "localtools/tool_input.h"

namespace bv {

class LocalWorkspaceStore;

// The git and developer-command tools, as the dispatcher calls them. The input
// is the call's input after the dispatcher's folder resolution: "scopeId" is
// a folder's id when the user just approved one, otherwise as the agent sent
// it. Each tool reads its own parameters first and then opens the folder
// through store.withScopedAccess, so parameter errors come before folder
// errors. Results are JSON objects; failures are thrown (LocalAccessError for
// the tools' own texts, Cancelled when stopped).
class LocalCommandTools {
 public:
  virtual ~LocalCommandTools() = default;
  virtual JSONValue gitStatus(LocalWorkspaceStore& store, const ToolInput& input, std::stop_token stop) = 0;
  virtual JSONValue gitDiff(LocalWorkspaceStore& store, const ToolInput& input, std::stop_token stop) = 0;
  virtual JSONValue runCommand(LocalWorkspaceStore& store, const ToolInput& input, std::stop_token stop) = 0;
};

}  // namespace bv
