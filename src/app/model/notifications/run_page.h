#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bv {

// The page of one run: the origin, then the path components "w", the slug,
// "agent", "runs" and the run id. None unless the slug and the run id are
// each one safe path segment: anything else would name another page.
std::optional<std::string> runPageURL(std::string_view origin, std::string_view slug, std::string_view runId);

}  // namespace bv
