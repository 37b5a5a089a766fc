#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/net/percent_encoding.h"
#include "core/net/url_parts.h"

namespace bv {

// A decoded path as an address holds it: what a path cannot hold, "%"
// included, is encoded; "/" stays a separator.
std::string encodePath(std::string_view path);

// "name=value" pairs joined by "&", names and values keeping only the
// unreserved characters, so no value can add or end an item.
std::string formEncoded(const std::vector<std::pair<std::string, std::string>>& pairs);

// The same for query items; an item without value is written without "=".
std::string encodeQueryItems(const std::vector<QueryItem>& items);

}  // namespace bv
