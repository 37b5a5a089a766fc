#pragma once

#include <optional>
#include <string>
#include <vector>

#include "localtools/desktop/mac_search_kind.h"
#include "localtools/tool_input.h"

namespace bv {

// A search the spotlight tool was asked for.
struct MacSpotlightQuery {
  std::vector<std::string> terms;  // one to eight
  MacSearchKind kind = MacSearchKind::any;
  int limit = 20;
  std::optional<std::string> scopeId;
  bool operator==(const MacSpotlightQuery&) const = default;
};

namespace MacInput {
// The query's words: letters, marks, numbers and "-_.@'+#", each with a
// letter or number, at most eight. Nothing else reaches a search.
std::vector<std::string> searchTerms(std::string_view query);
MacSpotlightQuery spotlight(const ToolInput& input);
}  // namespace MacInput

}  // namespace bv
