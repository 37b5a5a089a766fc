#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace bv {

// The document kinds a search may ask for.
enum class MacSearchKind { pdf, doc, spreadsheet, presentation, any };

inline constexpr std::pair<std::string_view, MacSearchKind> kMacSearchKindRawValues[] = {
    {"pdf", MacSearchKind::pdf},
    {"doc", MacSearchKind::doc},
    {"spreadsheet", MacSearchKind::spreadsheet},
    {"presentation", MacSearchKind::presentation},
    {"any", MacSearchKind::any},
};

std::string_view rawValue(MacSearchKind kind);

// The label of a file by its extension (any letter case): "pdf", "doc",
// "spreadsheet", "presentation", or "other".
std::string_view searchKindLabel(std::string_view extension);

// The extension of a path's last name, without the dot; empty for none and
// for a name that only starts with a dot.
std::string fileExtension(std::string_view path);

// Whether a file of that extension is of the kind ("any" takes everything).
bool matchesSearchKind(MacSearchKind kind, std::string_view extension);

}  // namespace bv
