/*
 * Maps file extensions to search kinds through a fixed table, ignoring letter case, and takes a
 * path's extension so a search can keep files of one kind; an unlisted extension is labelled
 * "other", which only the any kind accepts.
 */
#include "localtools/desktop/mac_search_kind.h"

#include "core/json/enum_table.h"
#include "core/text/case.h"

namespace bv {

namespace {

// Several extensions share one label, and the labels are spelled like the raw values of
// MacSearchKind, which matchesSearchKind compares against.
constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
    {"pdf", "pdf"},           {"doc", "doc"},          {"docx", "doc"},         {"pages", "doc"},
    {"rtf", "doc"},           {"rtfd", "doc"},         {"odt", "doc"},          {"md", "doc"},
    {"markdown", "doc"},      {"xls", "spreadsheet"},  {"xlsx", "spreadsheet"}, {"numbers", "spreadsheet"},
    {"csv", "spreadsheet"},   {"tsv", "spreadsheet"},  {"ods", "spreadsheet"},  {"ppt", "presentation"},
    {"pptx", "presentation"}, {"odp", "presentation"},
};

}  // namespace

std::string_view rawValue(MacSearchKind kind) { return rawValue(kind, kMacSearchKindRawValues); }

std::string_view searchKindLabel(std::string_view extension) {
  const std::string lower = text::lowercased(extension);
  for (const auto& [ext, label] : kLabels) {
    if (ext == lower) return label;
  }
  return "other";
}

std::string fileExtension(std::string_view path) {
  // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is the name.
  const std::string_view name = path.substr(path.rfind('/') + 1);
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? "" : std::string(name.substr(dot + 1));
}

bool matchesSearchKind(MacSearchKind kind, std::string_view extension) {
  return kind == MacSearchKind::any || searchKindLabel(extension) == rawValue(kind);
}

}  // namespace bv
