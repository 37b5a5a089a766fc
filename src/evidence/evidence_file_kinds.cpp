/*
 * Matches a file's extension, lower-cased and without its period, word by word against each
 * evidence kind's space-separated extension list, and by the same match tells spreadsheet
 * workbooks apart; it also writes byte counts as whole megabytes.
 */
#include "evidence/evidence_file_kinds.h"

#include "core/text/case.h"

namespace bv {

namespace {

// Only a whole word of the list matches, so "xls" never matches "xlsx"; the last word has no space
// after it and ends the walk.
bool listed(std::string_view extensions, std::string_view extension) {
  while (!extensions.empty()) {
    const std::size_t space = extensions.find(' ');
    if (extensions.substr(0, space) == extension) return true;
    if (space == std::string_view::npos) break;
    extensions.remove_prefix(space + 1);
  }
  return false;
}

// The name's extension, lower-cased, without its period; empty for none.
std::string extensionOf(const std::filesystem::path& file) {
  const std::string extension = file.extension().string();
  // A bare "." gives empty, which both callers read as no kind.
  if (extension.size() < 2) return {};
  return text::lowercased(std::string_view(extension).substr(1));
}

}  // namespace

// Rounds down: 1,572,864 bytes gives "1 MB".
std::string megabytesText(std::uintmax_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MB"; }

std::optional<EvidenceFileKind> evidenceFileKind(const std::filesystem::path& file) {
  const std::string extension = extensionOf(file);
  if (extension.empty()) return std::nullopt;
  // The first kind in table order whose list holds the extension wins.
  for (const EvidenceFileKind& kind : kEvidenceFileKinds) {
    if (listed(kind.extensions, extension)) return kind;
  }
  return std::nullopt;
}

bool isSpreadsheetWorkbook(const std::filesystem::path& file) {
  const std::string extension = extensionOf(file);
  return !extension.empty() && listed("xlsx xlsm xls ods fods", extension);
}

}  // namespace bv
