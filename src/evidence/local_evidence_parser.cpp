#include "evidence/local_evidence_parser.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <utility>

#include "core/concurrency/cancelled.h"
#include "core/text/case.h"
#include "core/text/graphemes.h"
#include "core/text/trim.h"
#include "core/time/iso8601.h"
#include "evidence/text_lines.h"
#include "runner/metric_number.h"

namespace bv::LocalEvidenceParser {

namespace {

std::string currentTimestamp() { return ISO8601Timestamp::string(std::chrono::system_clock::now()); }

bool hasDigit(std::string_view text) { return text.find_first_of("0123456789") != std::string_view::npos; }

constexpr std::string_view kEnDash = "\xE2\x80\x93";

// The bytes of the last code point of a text; 0 for an empty one.
std::size_t lastCodePointSize(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return text.size() - start;
}

// The text before a number as a label: trimmed, without the run of ":",
// "-", "–", "=" and white space that joins it to the number. One walk back
// over that run, so linear however long it is.
std::string labelBefore(std::string_view prefix) {
  std::string label = text::trimWhitespace(prefix);
  std::size_t end = label.size();
  while (end > 0) {
    const std::string_view rest(label.data(), end);
    if (rest.ends_with(':') || rest.ends_with('-') || rest.ends_with('=')) {
      --end;
    } else if (rest.ends_with(kEnDash)) {
      end -= kEnDash.size();
    } else if (const std::size_t last = lastCodePointSize(rest);
               text::trimWhitespace(rest.substr(end - last)).empty()) {
      end -= last;
    } else {
      break;
    }
  }
  label.resize(end);
  return label;
}

// A value and, when the text read differently in the two conventions, the
// other reading, both in the user's form; none past the value limit. An
// other reading past it is no choice to offer.
struct Value {
  std::string text;
  std::optional<std::string> otherReading;
};

std::optional<Value> valueOf(const metric_number::Reading& reading, double factor, DecimalMark mark) {
  const auto fits = [](double v) { return std::isfinite(v) && std::fabs(v) < kValueLimit; };
  const double value = reading.value * factor;
  if (!fits(value)) return std::nullopt;
  Value out{numberText(value, mark), std::nullopt};
  if (reading.other && fits(*reading.other * factor)) {
    std::string other = numberText(*reading.other * factor, mark);
    if (other != out.text) out.otherReading = std::move(other);
  }
  return out;
}

std::optional<EvidenceField> parseMetricLine(std::string_view line, const metric_number::Found& number,
                                             DecimalMark mark, const std::string& observedAt) {
  const std::string raw = labelBefore(line.substr(0, number.begin));
  if (raw.find_first_of("\t\n") != std::string::npos) return std::nullopt;
  std::string label = labelBefore(plainEvidenceText(raw));
  if (label.empty() || text::graphemeCount(label) > kMaxLabelCharacters) return std::nullopt;
  auto value = valueOf(number.reading, number.factor, mark);
  if (!value) return std::nullopt;
  return EvidenceField{std::move(label), std::move(value->text), number.unit, observedAt,
                       std::move(value->otherReading)};
}

// A label or unit cell as shown: plain, trimmed, at most `maxCharacters`.
std::string shownText(std::string_view text, std::size_t maxCharacters) {
  return text::graphemePrefix(text::trimWhitespace(plainEvidenceText(text)), maxCharacters);
}

// The row of one trimmed line: its metric, or the line itself with an empty
// value when it has digits that could not be read; none for plain text, nor
// for a title whose only digits name a week or a date ("Wochenbericht KW 50").
std::optional<EvidenceField> lineField(std::string_view line, DecimalMark mark, const std::string& observedAt) {
  const std::string clean = metric_number::withoutBidiMarks(line);
  const auto found = metric_number::firstNumber(clean, mark);
  if (found.number) {
    if (auto field = parseMetricLine(clean, *found.number, mark, observedAt)) return field;
  }
  if (!hasDigit(clean) || found.onlyWeeksAndDates) return std::nullopt;
  return EvidenceField{shownText(clean, kMaxLabelCharacters), "", "", observedAt};
}

// Keeps rows up to the bound and counts the rest; checks the stop now and then.
class RowSink {
 public:
  explicit RowSink(const ParseBounds& bounds) : bounds_(bounds) {}

  // Past the bound rows are only counted, which needs no row made.
  bool full() const { return out_.fields.size() >= bounds_.maxRows; }
  void add(std::optional<EvidenceField> row) {
    if (!row) return;
    if (!full()) {
      out_.fields.push_back(std::move(*row));
    } else {
      ++out_.rowsLeftOut;
    }
  }
  void countOne() { ++out_.rowsLeftOut; }
  void step() {
    if (++steps_ % 1024 == 0) throwIfCancelled(bounds_.stop);
  }
  ParsedFields take() { return std::move(out_); }

 private:
  const ParseBounds& bounds_;
  ParsedFields out_;
  std::size_t steps_ = 0;
};

// A line gives a row when it has a digit (past the bound, a title that
// names a week or a date is counted too: counting makes no row).
void addLine(RowSink& sink, std::string_view line, DecimalMark mark, const std::string& observedAt) {
  sink.step();
  if (sink.full()) {
    if (hasDigit(line)) sink.countOne();
    return;
  }
  const std::string trimmed = text::trimWhitespace(line);
  if (!trimmed.empty()) sink.add(lineField(trimmed, mark, observedAt));
}

// Reads the rows of a table one at a time, handing each to `row` until it
// returns false; cells parted by `separator`, quoted as a spreadsheet
// writes them.
template <class F>
void forEachCSVRow(std::string_view text, char separator, F&& row) {
  std::vector<std::string> cells;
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
    } else if (c == separator) {
      cells.push_back(std::exchange(field, {}));
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      cells.push_back(std::exchange(field, {}));
      if (!row(cells)) return;
      cells.clear();
    } else {
      field += c;
    }
  }
  if (!field.empty() || !cells.empty()) {
    cells.push_back(std::move(field));
    row(cells);
  }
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

// Headers in English, then German, French and Spanish as spreadsheets of
// those users name the columns.
constexpr std::string_view kLabelHeaders[] = {"label",           "metric",   "name",           "metric name",
                                              "metric_label",    "kennzahl", "metrik",         "bezeichnung",
                                              "m\xC3\xA9trique", "nom",      "m\xC3\xA9trica", "nombre"};
constexpr std::string_view kValueHeaders[] = {"value",  "amount", "number",  "metric value", "metric_value", "wert",
                                              "betrag", "valeur", "montant", "valor",        "importe"};
constexpr std::string_view kUnitHeaders[] = {"unit", "units", "uom", "einheit", "unit\xC3\xA9", "unidad"};

std::optional<HeaderMap> headerMap(const std::vector<std::string>& row) {
  std::vector<std::string> cells;
  for (const auto& cell : row) cells.push_back(text::lowercased(text::trimWhitespace(cell)));
  const auto label = firstColumn(cells, kLabelHeaders);
  const auto value = firstColumn(cells, kValueHeaders);
  if (!label || !value) return std::nullopt;
  return HeaderMap{*label, *value, firstColumn(cells, kUnitHeaders)};
}

struct CleanValue {
  Value value;
  std::optional<std::string> unitHint;
};

// A cell read as a value, as a typed value is (metric_number::readValue); a
// unit cell that says "count" settles a value that reads two ways.
std::optional<CleanValue> cleanValueCell(std::string_view cell, DecimalMark mark, std::string_view unitCell = {}) {
  const auto number = metric_number::readValue(cell, mark);
  if (!number) return std::nullopt;
  const bool count = text::lowercased(text::trimWhitespace(unitCell)) == "count";
  auto read = valueOf(count ? metric_number::asCount(number->reading) : number->reading, number->factor, mark);
  if (!read) return std::nullopt;
  return CleanValue{std::move(*read), number->unit.empty() ? std::nullopt : std::optional(number->unit)};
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

std::string unitCell(std::string_view cell) { return shownText(cell, kMaxUnitCharacters); }

std::optional<EvidenceField> headerlessField(const std::vector<std::string>& raw, DecimalMark mark,
                                             const std::string& observedAt) {
  std::vector<std::string> cells;
  for (const auto& cell : raw) cells.push_back(text::trimWhitespace(plainEvidenceText(cell)));
  std::optional<std::size_t> valueAt;
  std::optional<CleanValue> value;
  int values = 0;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (auto v = cleanValueCell(cells[i], mark)) {
      ++values;
      valueAt = i;
      value = std::move(v);
    }
  }
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  if (values == 1) {
    const std::string unit = unitCell(cellAt(cells, *valueAt + 1));
    value = cleanValueCell(cells[*valueAt], mark, unit);
    const std::string label = joinNonEmpty(cells, *valueAt, *valueAt + 1);
    if (!label.empty()) {
      return EvidenceField{text::graphemePrefix(label, kMaxLabelCharacters), value->value.text,
                           !unit.empty() ? unit : value->unitHint.value_or(""), observedAt, value->value.otherReading};
    }
  }
  return lineField(joinNonEmpty(cells, none, none), mark, observedAt);
}

std::optional<EvidenceField> headerField(const HeaderMap& header, const std::vector<std::string>& row, DecimalMark mark,
                                         const std::string& observedAt) {
  const std::string label = shownText(cellAt(row, header.label), kMaxLabelCharacters);
  if (label.empty()) return std::nullopt;
  const std::string valueCell = text::trimWhitespace(plainEvidenceText(cellAt(row, header.value)));
  std::string unit = header.unit ? unitCell(cellAt(row, *header.unit)) : std::string();
  const auto value = cleanValueCell(valueCell, mark, unit);
  // A row with nothing in its value column and no digit is a section title.
  if (valueCell.empty() && !hasDigit(label)) return std::nullopt;
  if (unit.empty() && value && value->unitHint) unit = *value->unitHint;
  if (!value) return EvidenceField{label, "", std::move(unit), observedAt};
  return EvidenceField{label, value->value.text, std::move(unit), observedAt, value->value.otherReading};
}

bool isBlankRow(const std::vector<std::string>& row) {
  for (const auto& cell : row) {
    if (!text::trimWhitespace(cell).empty()) return false;
  }
  return true;
}

bool rowHasDigit(const std::vector<std::string>& row) {
  for (const auto& cell : row) {
    if (hasDigit(cell)) return true;
  }
  return false;
}

}  // namespace

ParsedFields parseLines(const std::vector<std::string>& lines, DecimalMark mark,
                        const std::optional<std::string>& observedAt, const ParseBounds& bounds) {
  const std::string at = observedAt.value_or(currentTimestamp());
  RowSink sink(bounds);
  for (const auto& line : lines) addLine(sink, line, mark, at);
  return sink.take();
}

ParsedFields parseText(std::string_view text, DecimalMark mark, const std::optional<std::string>& observedAt,
                       const ParseBounds& bounds) {
  const std::string at = observedAt.value_or(currentTimestamp());
  RowSink sink(bounds);
  forEachLine(text, [&](std::string_view line) {
    addLine(sink, line, mark, at);
    return true;
  });
  return sink.take();
}

char cellSeparator(std::string_view text) {
  // Enough rows to see the table's shape; a bounded part of the text, so
  // guessing costs little on a large file.
  constexpr std::size_t kSampleBytes = 64 * 1024;
  constexpr std::size_t kSampleRows = 50;
  const std::string_view sample = text.substr(0, kSampleBytes);
  char best = ',';
  std::size_t bestRows = 0;
  for (const char separator : {'\t', ';', ','}) {
    std::map<std::size_t, std::size_t> rowsByCells;
    std::size_t rows = 0;
    forEachCSVRow(sample, separator, [&](const std::vector<std::string>& cells) {
      if (cells.size() > 1 && !isBlankRow(cells)) ++rowsByCells[cells.size()];
      return ++rows < kSampleRows;
    });
    std::size_t alike = 0;
    for (const auto& [cells, count] : rowsByCells) alike = std::max(alike, count);
    if (alike > bestRows) {
      best = separator;
      bestRows = alike;
    }
  }
  return best;
}

ParsedFields parseTable(std::string_view text, char separator, DecimalMark mark,
                        const std::optional<std::string>& observedAt, const ParseBounds& bounds) {
  const std::string at = observedAt.value_or(currentTimestamp());
  RowSink sink(bounds);
  // Undecided until the first row with a header or a digit: rows before
  // that are titles.
  enum class Mode { undecided, header, headerless } mode = Mode::undecided;
  HeaderMap header;
  forEachCSVRow(text, separator, [&](const std::vector<std::string>& row) {
    sink.step();
    if (isBlankRow(row)) return true;
    if (mode == Mode::undecided) {
      if (const auto map = headerMap(row)) {
        header = *map;
        mode = Mode::header;
        return true;
      }
      // A title, also one that names its week or date, gives no row.
      if (!rowHasDigit(row)) return true;
      auto first = headerlessField(row, mark, at);
      if (!first) return true;
      mode = Mode::headerless;
      sink.add(std::move(first));
      return true;
    }
    if (sink.full() && mode == Mode::headerless) {
      // A row without a header gives a row when it has a digit (past the
      // bound a dated title counts too).
      if (rowHasDigit(row)) sink.countOne();
      return true;
    }
    sink.add(mode == Mode::header ? headerField(header, row, mark, at) : headerlessField(row, mark, at));
    return true;
  });
  return sink.take();
}

ParsedFields parseCSVText(std::string_view text, DecimalMark mark, const std::optional<std::string>& observedAt,
                          const ParseBounds& bounds) {
  // Excel's hint on the first line ("sep=;") names the separator.
  const std::size_t lineEnd = text.find_first_of("\r\n");
  const std::string_view first = text.substr(0, lineEnd);
  if (first.size() == 5 && first.starts_with("sep=") &&
      std::string_view("\t;,").find(first[4]) != std::string_view::npos) {
    return parseTable(lineEnd == std::string_view::npos ? std::string_view() : text.substr(lineEnd), first[4], mark,
                      observedAt, bounds);
  }
  return parseTable(text, cellSeparator(text), mark, observedAt, bounds);
}

std::vector<EvidenceField> fieldsFromLines(const std::vector<std::string>& lines, DecimalMark mark,
                                           const std::optional<std::string>& observedAt) {
  return parseLines(lines, mark, observedAt, {}).fields;
}

std::vector<EvidenceField> fieldsFromCSVText(std::string_view text, DecimalMark mark,
                                             const std::optional<std::string>& observedAt) {
  return parseCSVText(text, mark, observedAt, {}).fields;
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
