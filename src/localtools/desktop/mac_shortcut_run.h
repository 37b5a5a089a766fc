#pragma once

#include <optional>
#include <string>

#include "localtools/tool_input.h"

namespace bv {

// A run the shortcut tool was asked for.
struct MacShortcutRun {
  struct InputFile {
    std::string scopeId;
    std::string relativePath;
    bool operator==(const InputFile&) const = default;
  };
  std::string name;
  std::optional<InputFile> file;
  bool operator==(const MacShortcutRun&) const = default;
};

namespace MacInput {
// "name" (a valid shortcut name), and "scopeId" with "inputPath" or neither.
MacShortcutRun shortcutRun(const ToolInput& input);
}  // namespace MacInput

}  // namespace bv
