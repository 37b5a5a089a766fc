#include "evidence/local_evidence_parser.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/log/log.h"
#include "core/text/case.h"
#include "core/text/graphemes.h"
#include "core/text/regex.h"
#include "core/text/trim.h"
#include "core/time/iso8601.h"

namespace bv::LocalEvidenceParser {

namespace {

// A number not glued to a word, an earlier number, a time or a version: an
// optional minus sign and "$", digits with grouping commas, an optional
// fraction, then an optional unit suffix (group 1). The digits and the
// fraction never give back what they took, so "1,234x" is no number rather
// than 1; a period that ends a sentence may follow.
constexpr std::string_view kNumberPattern =
    R"((?<![A-Za-z0-9_.:])[-\x{2212}]?\$?\d[\d,]*+(?:\.\d+)?+\s*(%|secs?|mins?|hrs?|ms|s|[kKMh])?(?![A-Za-z0-9_%:]|\.\d))";

const text::Regex& numberRegex() {
  static const text::Regex regex(kNumberPattern);
  return regex;
}

struct Scale {
  std::string_view suffix;
  double factor;
  std::string_view unit;  // empty: the number's own unit stays
};

constexpr Scale kScales[] = {
    {"k", 1000, ""},        {"K", 1000, ""},         {"M", 1000000, ""},      {"ms", 0.001, "seconds"},
    {"min", 60, "seconds"}, {"mins", 60, "seconds"}, {"hr", 3600, "seconds"}, {"hrs", 3600, "seconds"},
    {"h", 3600, "seconds"}, {"sec", 1, "seconds"},   {"secs", 1, "seconds"},  {"s", 1, "seconds"},
};

constexpr std::string_view kUnicodeMinus = "\xE2\x88\x92";

struct NumberMatch {
  std::size_t begin = 0;
  double value = 0;
  std::string unit;
  std::string suffix;
};

std::string removing(std::string_view text, std::string_view characters) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (characters.find(c) == std::string_view::npos) out += c;
  }
  return out;
}

std::string currentTimestamp() { return ISO8601Timestamp::string(std::chrono::system_clock::now()); }

std::optional<NumberMatch> firstNumber(std::string_view line) {
  std::optional<text::Match> match;
  try {
    match = numberRegex().firstMatch(line);
  } catch (const text::RegexError& error) {
    log::warning(log::domain::evidence, std::string("a line could not be searched for a number (") + error.what() +
                                            "); it is kept without a value");
    return std::nullopt;
  }
  if (!match) return std::nullopt;
  NumberMatch out;
  out.begin = match->begin;
  const std::string suffix = match->groups.empty() || !match->groups[0] ? std::string() : *match->groups[0];
  std::string number =
      text::trimWhitespace(std::string_view(match->text).substr(0, match->text.size() - suffix.size()));
  if (suffix == "%") {
    out.unit = "percent";
  } else {
    out.suffix = suffix;
    if (suffix.empty()) {
      std::string_view unsigned_ = number;
      if (unsigned_.starts_with('-')) unsigned_.remove_prefix(1);
      if (unsigned_.starts_with(kUnicodeMinus)) unsigned_.remove_prefix(kUnicodeMinus.size());
      const std::string_view before = line.substr(0, match->begin);
      const auto last = before.find_last_not_of(" \t");
      if (unsigned_.starts_with('$') || (last != std::string_view::npos && before[last] == '$')) out.unit = "usd";
    }
  }
  if (number.starts_with(kUnicodeMinus)) number.replace(0, kUnicodeMinus.size(), "-");
  const auto value = readNumber(text::trimWhitespace(removing(number, ",$")));
  if (!value) return std::nullopt;
  out.value = *value;
  return out;
}

bool isLabelEnd(std::string_view label) {
  return label.ends_with(':') || label.ends_with('-') || label.ends_with("\xE2\x80\x93") || label.ends_with('=');
}

std::optional<EvidenceField> parseMetricLine(std::string_view line, const std::string& observedAt) {
  const auto number = firstNumber(line);
  if (!number) return std::nullopt;
  std::string label = text::trimWhitespace(line.substr(0, number->begin));
  while (isLabelEnd(label)) {
    label.resize(label.ends_with("\xE2\x80\x93") ? label.size() - 3 : label.size() - 1);
    label = text::trimWhitespace(label);
  }
  if (label.empty() || label.find_first_of("\t\n") != std::string::npos ||
      text::graphemeCount(label) > kMaxLabelCharacters) {
    return std::nullopt;
  }
  double value = number->value;
  std::string unit = number->unit;
  for (const auto& scale : kScales) {
    if (scale.suffix != number->suffix) continue;
    value *= scale.factor;
    if (!scale.unit.empty()) unit = scale.unit;
  }
  if (!std::isfinite(value) || std::fabs(value) >= kValueLimit) return std::nullopt;
  return EvidenceField{std::move(label), numberText(value), std::move(unit), observedAt};
}

EvidenceField lineField(std::string_view line, const std::string& observedAt) {
  if (auto field = parseMetricLine(line, observedAt)) return *field;
  return EvidenceField{text::graphemePrefix(line, kMaxLabelCharacters), "", "", observedAt};
}

std::vector<std::vector<std::string>> csvRows(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(std::exchange(field, {}));
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      row.push_back(std::exchange(field, {}));
      rows.push_back(std::exchange(row, {}));
    } else {
      field += c;
    }
  }
  if (!field.empty() || !row.empty()) {
    row.push_back(std::move(field));
    rows.push_back(std::move(row));
  }
  return rows;
}

struct HeaderMap {
  std::size_t label = 0;
  std::size_t value = 0;
  std::optional<std::size_t> unit;
};

template <std::size_t N>
std::optional<std::size_t> firstColumn(const std::vector<std::string>& cells, const std::string_view (&names)[N]) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    for (auto name : names) {
      if (cells[i] == name) return i;
    }
  }
  return std::nullopt;
}

constexpr std::string_view kLabelHeaders[] = {"label", "metric", "name", "metric name", "metric_label"};
constexpr std::string_view kValueHeaders[] = {"value", "amount", "number", "metric value", "metric_value"};
constexpr std::string_view kUnitHeaders[] = {"unit", "units", "uom"};

std::optional<HeaderMap> headerMap(const std::vector<std::string>& row) {
  std::vector<std::string> cells;
  for (const auto& cell : row) cells.push_back(text::lowercased(text::trimWhitespace(cell)));
  const auto label = firstColumn(cells, kLabelHeaders);
  const auto value = firstColumn(cells, kValueHeaders);
  if (!label || !value) return std::nullopt;
  return HeaderMap{*label, *value, firstColumn(cells, kUnitHeaders)};
}

struct CleanValue {
  std::string text;
  std::optional<std::string> unitHint;
};

std::optional<CleanValue> cleanValueCell(std::string_view cell) {
  std::string value = text::trimWhitespace(cell);
  if (value.empty()) return std::nullopt;
  std::optional<std::string> hint;
  if (value.starts_with('$')) {
    value.erase(0, 1);
    hint = "usd";
  }
  if (value.ends_with('%')) {
    value.pop_back();
    hint = "percent";
  }
  const auto number = readNumber(text::trimWhitespace(removing(value, ",")));
  if (!number || std::fabs(*number) >= kValueLimit) return std::nullopt;
  return CleanValue{numberText(*number), std::move(hint)};
}

const std::string& cellAt(const std::vector<std::string>& row, std::size_t i) {
  static const std::string empty;
  return i < row.size() ? row[i] : empty;
}

std::string joinNonEmpty(const std::vector<std::string>& cells, std::size_t skipA, std::size_t skipB) {
  std::string out;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i == skipA || i == skipB || cells[i].empty()) continue;
    if (!out.empty()) out += ' ';
    out += cells[i];
  }
  return out;
}

EvidenceField headerlessField(const std::vector<std::string>& raw, const std::string& observedAt) {
  std::vector<std::string> cells;
  for (const auto& cell : raw) cells.push_back(text::trimWhitespace(cell));
  std::optional<std::size_t> valueAt;
  std::optional<CleanValue> value;
  int values = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (auto v = cleanValueCell(cells[i])) {
      ++values;
      valueAt = i;
      value = std::move(v);
    }
  }
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  if (values == 1) {
    const std::string& unitCell = cellAt(cells, *valueAt + 1);
    const std::string label = joinNonEmpty(cells, *valueAt, *valueAt + 1);
    if (!label.empty()) {
      return EvidenceField{text::graphemePrefix(label, kMaxLabelCharacters), value->text,
                           !unitCell.empty() ? unitCell : value->unitHint.value_or(""), observedAt};
    }
  }
  return lineField(joinNonEmpty(cells, none, none), observedAt);
}

bool isBlankRow(const std::vector<std::string>& row) {
  for (const auto& cell : row) {
    if (!text::trimWhitespace(cell).empty()) return false;
  }
  return true;
}

}  // namespace

std::optional<double> readNumber(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.starts_with('+')) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string numberText(double value) {
  const double magnitude = std::fabs(value);
  if (value == std::trunc(value) && magnitude < 9e15) {
    char digits[24];
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(value)).ptr);
  }
  const bool exponent = (magnitude != 0 && magnitude < 1e-4) || magnitude >= 9e15;
  char digits[48];
  const auto result = std::to_chars(digits, digits + sizeof digits, value,
                                    exponent ? std::chars_format::scientific : std::chars_format::fixed);
  return std::string(digits, result.ptr);
}

std::vector<EvidenceField> fieldsFromLines(const std::vector<std::string>& lines,
                                           const std::optional<std::string>& observedAt) {
  const std::string at = observedAt.value_or(currentTimestamp());
  std::vector<EvidenceField> out;
  for (const auto& line : lines) {
    const std::string trimmed = text::trimWhitespace(line);
    if (!trimmed.empty()) out.push_back(lineField(trimmed, at));
  }
  return out;
}

std::vector<EvidenceField> fieldsFromCSVText(std::string_view text, const std::optional<std::string>& observedAt) {
  std::vector<std::vector<std::string>> rows;
  for (auto& row : csvRows(text)) {
    if (!isBlankRow(row)) rows.push_back(std::move(row));
  }
  if (rows.empty()) return {};
  const std::string at = observedAt.value_or(currentTimestamp());
  std::vector<EvidenceField> out;
  const auto header = headerMap(rows.front());
  if (!header) {
    for (const auto& row : rows) out.push_back(headerlessField(row, at));
    return out;
  }
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const auto& row = rows[r];
    const std::string label = text::trimWhitespace(cellAt(row, header->label));
    if (label.empty()) continue;
    const auto value = cleanValueCell(cellAt(row, header->value));
    std::string unit = header->unit ? text::trimWhitespace(cellAt(row, *header->unit)) : std::string();
    if (unit.empty() && value && value->unitHint) unit = *value->unitHint;
    out.push_back(
        EvidenceField{text::graphemePrefix(label, kMaxLabelCharacters), value ? value->text : "", std::move(unit), at});
  }
  return out;
}

std::string slugKey(std::string_view label) {
  std::string key;
  bool joined = false;  // the key ends in an "_" that a run of other characters put there
  for (char c : text::lowercased(label)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      key += c;
      joined = false;
    } else if (!key.empty() && !joined) {
      key += '_';
      joined = true;
    }
  }
  while (key.ends_with('_')) key.pop_back();
  if (key.empty() || key.front() < 'a' || key.front() > 'z') key.insert(0, "m");
  if (key.size() == 1) key += 'x';
  if (key.size() > kMaxKeyCharacters) key.resize(kMaxKeyCharacters);
  // The cut may end on a joining "_"; the key starts with a letter, so
  // something stays.
  while (key.ends_with('_')) key.pop_back();
  return key;
}

}  // namespace bv::LocalEvidenceParser
