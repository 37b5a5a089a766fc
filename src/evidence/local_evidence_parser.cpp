#include "evidence/local_evidence_parser.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <utility>

#include "core/concurrency/cancelled.h"
#include "core/text/case.h"
#include "core/text/graphemes.h"
#include "core/text/trim.h"
#include "core/time/iso8601.h"
#include "evidence/cell_separator.h"
#include "evidence/csv_rows.h"
#include "evidence/evidence_metrics.h"
#include "evidence/text_lines.h"
#include "numbers/metric_number.h"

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
  const double value = metric_number::scaled(reading.value, factor);
  if (!fits(value)) return std::nullopt;
  Value out{numberText(value, mark), std::nullopt};
  const std::optional<double> otherValue =
      reading.other ? std::optional(metric_number::scaled(*reading.other, factor)) : std::nullopt;
  if (otherValue && fits(*otherValue)) {
    std::string other = numberText(*otherValue, mark);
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

// A row that shows what was read and asks for its value.
EvidenceField askingField(std::string_view shown, const std::string& observedAt) {
  return EvidenceField{shownText(shown, kMaxLabelCharacters),        "", "", observedAt, std::nullopt,
                       std::string(evidence_row_texts::kCheckNumber)};
}

// The row of one trimmed line: its metric, or the line itself with an empty
// value when it has digits that could not be read; none for plain text, nor
// for a title whose only digits name a week or a date ("Wochenbericht KW 50").
// A scale that reads two ways ("1,2 Billion"), or one named around the
// number ("Umsatz (Mio. \xE2\x82\xAC) 1,2"), makes the line ask: never the bare number.
std::optional<EvidenceField> lineField(std::string_view line, DecimalMark mark, const std::string& observedAt) {
  const std::string clean = metric_number::withoutBidiMarks(line);
  const auto found = metric_number::firstNumber(clean, mark);
  if (found.number) {
    const std::string_view around[] = {std::string_view(clean).substr(0, found.number->begin),
                                       std::string_view(clean).substr(found.number->end)};
    if (found.number->scaleUnsure || metric_number::namesScale(around[0]) || metric_number::namesScale(around[1])) {
      return askingField(clean, observedAt);
    }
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

std::string unitCell(std::string_view cell) { return shownText(cell, kMaxUnitCharacters); }

// A value cell read with the unit cell beside it: the value, the row's unit
// and, when the value cannot be taken as it stands, why (the value is then
// empty).
struct CellValue {
  Value value;
  std::string unit;
  std::optional<std::string> doubt;
};

// A cell read as a value, as a typed value is (metric_number::readValue).
// The unit cell's words count as a typed unit's do: a scale or time word
// converts the value ("minutos", "Mio. \xE2\x82\xAC"), "count" settles a value that
// reads two ways, and a unit that disagrees with the value's own ("%"
// beside "USD") or a scale that reads two ways leaves the value to the user.
std::optional<CellValue> cleanValueCell(std::string_view cell, DecimalMark mark, std::string_view unitText = {}) {
  const auto number = metric_number::readValue(cell, mark);
  if (!number) return std::nullopt;
  CellValue out{{}, unitCell(unitText), std::nullopt};
  const auto ask = [&](std::string why) {
    out.doubt = std::move(why);
    return out;
  };
  if (auto clash = unitDisagreement(*number, out.unit)) return ask(std::move(*clash));
  const auto meaning = unitMeaning(out.unit);
  if (number->scaleUnsure || (meaning && meaning->scaleUnsure)) return ask(evidence_row_texts::kCheckNumber);
  double factor = number->factor;
  if (meaning && meaning->factor != 1) {
    // The value now stands in the unit the cell names without its scale.
    if (number->unit != "seconds") {
      if (factor != 1) return ask(evidence_row_texts::kCheckNumber);
      factor *= meaning->factor;
    }
    out.unit = meaning->unit ? std::string(json::enumText(*meaning->unit, kMetricUnitRawValues)) : meaning->currency;
  }
  if (out.unit.empty()) out.unit = number->unit;
  const bool count = meaning && meaning->unit == MetricUnit::count;
  auto read = valueOf(count ? metric_number::asCount(number->reading) : number->reading, factor, mark);
  if (!read) return std::nullopt;
  out.value = std::move(*read);
  return out;
}

EvidenceField cellField(std::string label, CellValue value, const std::string& observedAt) {
  return EvidenceField{std::move(label), std::move(value.value.text),         std::move(value.unit),
                       observedAt,       std::move(value.value.otherReading), std::move(value.doubt)};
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

std::optional<EvidenceField> headerlessField(const std::vector<std::string>& raw, DecimalMark mark,
                                             const std::string& observedAt) {
  std::vector<std::string> cells;
  for (const auto& cell : raw) cells.push_back(text::trimWhitespace(plainEvidenceText(cell)));
  std::optional<std::size_t> valueAt;
  std::optional<CellValue> value;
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
    value = cleanValueCell(cells[*valueAt], mark, cellAt(cells, *valueAt + 1));
    const std::string label = joinNonEmpty(cells, *valueAt, *valueAt + 1);
    if (!label.empty() && value) {
      // A label that names the scale of its number: the value asks.
      if (metric_number::namesScale(label)) return askingField(joinNonEmpty(cells, none, none), observedAt);
      return cellField(text::graphemePrefix(label, kMaxLabelCharacters), std::move(*value), observedAt);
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
  auto value = cleanValueCell(valueCell, mark, unit);
  // A row with nothing in its value column and no digit is a section title.
  if (valueCell.empty() && !hasDigit(label)) return std::nullopt;
  if (!value) return EvidenceField{label, "", std::move(unit), observedAt};
  // A label that names the scale of its number: the value asks.
  if (metric_number::namesScale(label)) value = CellValue{{}, std::move(value->unit), evidence_row_texts::kCheckNumber};
  return cellField(label, std::move(*value), observedAt);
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

namespace {

// The rows of a source, each handed to the visitor until it returns false.
using RowVisitor = std::function<bool(const std::vector<std::string>&)>;
using RowSource = std::function<void(const RowVisitor&)>;

// The rows of a text: cells parted by the separator, or with none each line
// as one cell.
RowSource textRows(std::string_view text, std::optional<char> separator) {
  return [text, separator](const RowVisitor& row) {
    if (separator) {
      forEachCSVRow(text, *separator, row);
      return;
    }
    std::vector<std::string> cells(1);
    forEachLine(text, [&](std::string_view line) {
      cells[0].assign(line);
      return row(cells);
    });
  };
}

// Whether the separator parts any of the table's first rows: then a row it
// does not part before the table is a title ("Bericht, Januar 2024").
bool partsARow(std::string_view text, std::optional<char> separator) {
  if (!separator) return false;
  bool parted = false;
  std::size_t rows = 0;
  forEachCSVRow(text.substr(0, kSampleBytes), *separator, [&](const std::vector<std::string>& cells) {
    parted = cells.size() > 1 && !isBlankRow(cells);
    return !parted && ++rows < kSampleRows;
  });
  return parted;
}

// What the file says on a row that asks for its value: its cells as
// written, unless the label shows them all already.
std::optional<std::string> sourceOf(const std::vector<std::string>& row, const EvidenceField& field) {
  std::vector<std::string> cells;
  for (const auto& cell : row) cells.push_back(text::trimWhitespace(plainEvidenceText(cell)));
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::string source = text::graphemePrefix(joinNonEmpty(cells, none, none), kMaxSourceCharacters);
  if (source.empty() || source == field.label) return std::nullopt;
  return source;
}

// The one reader of rows, whatever brought them: a table's cells parted by
// `separator`, or (none) lines of text from a text file, a PDF or text
// recognition, each line one cell. The header, the titles above the rows
// and the scale they name hold for every source alike.
// `titlesUnparted`: a row of one cell before the table is a title, as the
// separator parts the table's rows. `certain`: the rows are parted as the
// file means them; otherwise each value asks.
ParsedFields parseTableRows(const RowSource& rows, bool titlesUnparted, bool certain, DecimalMark mark,
                            const std::optional<std::string>& observedAt, const ParseBounds& bounds) {
  const std::string at = observedAt.value_or(currentTimestamp());
  RowSink sink(bounds);
  // A title or header above the rows that names a scale ("Wert (Tsd.
  // \xE2\x82\xAC)") holds for their numbers, as does one in a label.
  bool scaleAbove = false;
  const auto namesScale = [](const std::vector<std::string>& row) {
    return std::any_of(row.begin(), row.end(), [](const std::string& cell) { return metric_number::namesScale(cell); });
  };
  // Rows parted by a separator that may be the wrong one ask for each
  // value, as do rows below a scale.
  const auto add = [&](std::optional<EvidenceField> row, const std::vector<std::string>& cells) {
    if ((!certain || scaleAbove) && row && !row->valueText.empty()) {
      row->valueText.clear();
      row->otherReading.reset();
      row->doubt = evidence_row_texts::kCheckNumber;
    }
    if (row && row->doubt) row->sourceText = sourceOf(cells, *row);
    sink.add(std::move(row));
  };
  // Undecided until the first row with a header or a digit (in a table whose
  // rows are parted, also with more than one cell): rows before that are
  // titles.
  enum class Mode { undecided, header, headerless } mode = Mode::undecided;
  HeaderMap header;
  rows([&](const std::vector<std::string>& row) {
    sink.step();
    if (isBlankRow(row)) return true;
    if (mode == Mode::undecided) {
      if (const auto map = headerMap(row)) {
        header = *map;
        mode = Mode::header;
        scaleAbove = scaleAbove || namesScale(row);
        return true;
      }
      // A title, also one that names its week or date, gives no row.
      if (!rowHasDigit(row) || (titlesUnparted && row.size() == 1)) {
        scaleAbove = scaleAbove || namesScale(row);
        return true;
      }
      auto first = headerlessField(row, mark, at);
      if (!first) return true;
      mode = Mode::headerless;
      add(std::move(first), row);
      return true;
    }
    if (sink.full() && mode == Mode::headerless) {
      // A row without a header gives a row when it has a digit (past the
      // bound a dated title counts too).
      if (rowHasDigit(row)) sink.countOne();
      return true;
    }
    // A heading further down that names a scale holds for the rows below it
    // (a second table's header).
    if (mode == Mode::headerless && !rowHasDigit(row)) scaleAbove = scaleAbove || namesScale(row);
    add(mode == Mode::header ? headerField(header, row, mark, at) : headerlessField(row, mark, at), row);
    return true;
  });
  return sink.take();
}

// The rows of a text with a separator (none: lines); where the separator is
// in doubt, no row is passed over as a title.
ParsedFields parseTextRows(std::string_view text, std::optional<char> separator, bool certain, DecimalMark mark,
                           const std::optional<std::string>& observedAt, const ParseBounds& bounds) {
  return parseTableRows(textRows(text, separator), certain && partsARow(text, separator), certain, mark, observedAt,
                        bounds);
}

// Whether the text's lines are a table whose cells tabs part, as
// spreadsheets save "Unicode text" and "Text (tab-separated)": a tab
// stands between the words of one of its first lines.
bool tabParted(std::string_view text) {
  bool parted = false;
  std::size_t lines = 0;
  forEachLine(text.substr(0, kSampleBytes), [&](std::string_view line) {
    const std::string trimmed = text::trimWhitespace(line);
    parted = trimmed.find('\t') != std::string::npos;
    if (!trimmed.empty()) ++lines;
    return !parted && lines < kSampleRows;
  });
  return parted;
}

}  // namespace

ParsedFields parseText(std::string_view text, DecimalMark mark, const std::optional<std::string>& observedAt,
                       const ParseBounds& bounds) {
  const std::optional<char> separator = tabParted(text) ? std::optional('\t') : std::nullopt;
  return parseTextRows(text, separator, true, mark, observedAt, bounds);
}

ParsedFields parseLines(const std::vector<std::string>& lines, DecimalMark mark,
                        const std::optional<std::string>& observedAt, const ParseBounds& bounds) {
  const bool tabs =
      std::any_of(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), kSampleRows)),
                  [](const std::string& line) { return tabParted(line); });
  if (tabs) {
    std::string text;
    for (const auto& line : lines) text += line + '\n';
    return parseText(text, mark, observedAt, bounds);
  }
  // Each line as it came, one cell: a line break inside one (U+0085 in
  // recognised text) parts nothing.
  const RowSource rows = [&lines](const RowVisitor& row) {
    std::vector<std::string> cells(1);
    for (const auto& line : lines) {
      cells[0] = line;
      if (!row(cells)) return;
    }
  };
  return parseTableRows(rows, false, true, mark, observedAt, bounds);
}

ParsedFields parseTable(std::string_view text, char separator, DecimalMark mark,
                        const std::optional<std::string>& observedAt, const ParseBounds& bounds) {
  return parseTextRows(text, separator, true, mark, observedAt, bounds);
}

ParsedFields parseCSVText(std::string_view text, DecimalMark mark, const std::optional<std::string>& observedAt,
                          const ParseBounds& bounds) {
  // Excel's hint on the first line ("sep=;", "sep=|") names the separator:
  // any one character but a quote.
  const std::size_t lineEnd = text.find_first_of("\r\n");
  const std::string_view first = text.substr(0, lineEnd);
  if (first.size() == 5 && first.starts_with("sep=") && first[4] != '"' &&
      static_cast<unsigned char>(first[4]) < 0x80) {
    const std::string_view rows = lineEnd == std::string_view::npos ? std::string_view() : text.substr(lineEnd);
    const SeparatorChoice choice = namedSeparator(rows, first[4]);
    return parseTextRows(rows, choice.separator, choice.certain, mark, observedAt, bounds);
  }
  const SeparatorChoice choice = chooseSeparator(text);
  return parseTextRows(text, choice.separator, choice.certain, mark, observedAt, bounds);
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
