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
#include "evidence/csv_rows.h"
#include "evidence/evidence_metrics.h"
#include "evidence/table_header.h"
#include "evidence/table_layout.h"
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

// The scale a row's own text names, on the row until the section's is
// weighed (see underScale): the value stays as the file wrote it.
void markOwnScale(EvidenceField& field, const metric_number::NamedScale& scale) {
  field.scale = SectionScale{scale.words, scale.powerOfTen, {}};
}

// The row of one trimmed line: its metric, or the line itself with an empty
// value when it has digits that could not be read; none for plain text, nor
// for a title whose only digits name a week or a date ("Wochenbericht KW 50").
// A scale that reads two ways ("1,2 Billion") makes the line ask; one named
// around the number ("Umsatz (Mio. \xE2\x82\xAC) 1,2") is marked on the row.
std::optional<EvidenceField> lineField(std::string_view line, DecimalMark mark, const std::string& observedAt) {
  const std::string clean = metric_number::withoutBidiMarks(line);
  const auto found = metric_number::firstNumber(clean, mark);
  if (found.number) {
    if (found.number->scaleUnsure) return askingField(clean, observedAt);
    const std::string_view around[] = {std::string_view(clean).substr(0, found.number->begin),
                                       std::string_view(clean).substr(found.number->end)};
    auto scale = metric_number::scaleNamed(around[0]);
    if (!scale) scale = metric_number::scaleNamed(around[1]);
    if (auto field = parseMetricLine(clean, *found.number, mark, observedAt)) {
      if (scale) markOwnScale(*field, *scale);
      return field;
    }
    if (scale) return askingField(clean, observedAt);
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
      auto field = cellField(text::graphemePrefix(label, kMaxLabelCharacters), std::move(*value), observedAt);
      if (const auto scale = metric_number::scaleNamed(label)) markOwnScale(field, *scale);
      return field;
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
  // A unit the value column's header names ("Wert (%)") stands for a unit
  // cell; a scale it names makes the section's rows ask instead.
  if (unit.empty() && !header.valueIn.empty() && !metric_number::namesScale(header.valueIn) &&
      unitMeaning(header.valueIn)) {
    unit = unitCell(header.valueIn);
  }
  auto value = cleanValueCell(valueCell, mark, unit);
  // A row with nothing in its value column and no digit is a section title.
  if (valueCell.empty() && !hasDigit(label)) return std::nullopt;
  if (!value) return EvidenceField{label, "", std::move(unit), observedAt};
  auto field = cellField(label, std::move(*value), observedAt);
  if (const auto scale = metric_number::scaleNamed(label)) markOwnScale(field, *scale);
  return field;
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

// The rows of a source, each handed to the visitor with its text in the
// source until the visitor returns false.
using RowVisitor = std::function<bool(const std::vector<std::string>&, std::string_view)>;
using RowSource = std::function<void(const RowVisitor&)>;

// Where a row's value cannot be taken as it stands: no value, why, and the
// file's line, so that the user sees what the file said.
void ask(EvidenceField& row, std::string why, std::string_view line) {
  row.valueText.clear();
  row.otherReading.reset();
  row.doubt = std::move(why);
  std::string source = text::graphemePrefix(text::trimWhitespace(plainEvidenceText(line)), kMaxSourceCharacters);
  row.sourceText = source.empty() || source == row.label ? std::nullopt : std::optional(std::move(source));
}

// "under \xE2\x80\x9CMio. \xE2\x82\xAC\xE2\x80\x9D": why a row under a scale asks.
std::string underText(std::string_view words) {
  return "under \xE2\x80\x9C" + shownText(words, kMaxUnitCharacters) + "\xE2\x80\x9D";
}

// A row whose number stands under a scale asks, carrying the scale and the
// file's number for the review to show both; a number that reads two ways,
// or a scale word that does, is not offered scaled.
void underScale(EvidenceField& row, const SectionScale& scale, std::string_view line) {
  const std::string fileValue = row.valueText;
  const bool twoWays = row.otherReading.has_value();
  ask(row, underText(scale.words), line);
  row.scale.reset();
  if (!fileValue.empty() && !twoWays && scale.powerOfTen > 0) {
    row.scale = SectionScale{shownText(scale.words, kMaxUnitCharacters), scale.powerOfTen, fileValue};
  }
}

std::optional<SectionScale> scaleOfRow(const std::vector<std::string>& cells) {
  for (const auto& cell : cells) {
    if (auto named = metric_number::scaleNamed(cell)) return SectionScale{named->words, named->powerOfTen, {}};
  }
  return std::nullopt;
}

// The one reader of rows, whatever brought them: a table's cells as its
// layout parts them, or lines of text from a text file, a PDF or text
// recognition, each line one cell. Headers, sections and the scale they
// name hold for every source alike.
//
// A section starts at a title, a heading (a row without a value: no digit,
// or only a week's or a date's), a header row (the first, or one after a
// blank line, or a second one). What it names (a scale) holds for its rows
// until the next section; what the titles above the first row name holds
// for the whole file unless a section names its own.
ParsedFields parseTableRows(const RowSource& rows, const TableLayout& layout, DecimalMark mark,
                            const std::optional<std::string>& observedAt, const ParseBounds& bounds) {
  const std::string at = observedAt.value_or(currentTimestamp());
  RowSink sink(bounds);
  std::optional<HeaderMap> header;
  std::size_t columns = layout.separator ? layout.columns : 0;
  std::optional<SectionScale> fileScale;
  std::optional<SectionScale> sectionScale;
  bool anyData = false;      // a row with a value has been read
  bool sectionData = false;  // … since the section started
  const auto valueCellEmpty = [&](const std::vector<std::string>& row) {
    return header && text::trimWhitespace(cellAt(row, header->value)).empty();
  };
  const auto startSection = [&](const std::vector<std::string>& cells) {
    auto named = scaleOfRow(cells);
    if (!anyData) {
      if (named) fileScale = std::move(named);
      return;
    }
    if (sectionData) sectionScale.reset();
    sectionData = false;
    if (named) sectionScale = std::move(named);
  };
  rows([&](const std::vector<std::string>& row, std::string_view line) {
    sink.step();
    if (isBlankRow(row)) return true;
    const bool digits = rowHasDigit(row);
    if (sink.full()) {
      // Past the bound rows are only counted: those with a digit (a dated
      // title too), and under a header those with a value cell.
      if (digits || (header && !valueCellEmpty(row))) sink.countOne();
      return true;
    }
    if (!digits) {
      if (auto map = headerMap(row)) {
        header = map;
        columns = layout.separator ? filledCells(row) : 0;
        startSection(row);
        return true;
      }
    }
    // A row without a value is a title or heading: no digit, or (as one cell,
    // or with an empty value column) only a week's or a date's.
    const bool titleLike = !header ? filledCells(row) <= 1 : valueCellEmpty(row);
    // Under a header, a row without digits whose value cell names a value
    // column or a scale is a second header ("Region;Wert (Mio. \xE2\x82\xAC)").
    const auto secondHeader = [&] {
      const std::string& cell = cellAt(row, header->value);
      return namesValueColumn(cell) || metric_number::namesScale(cell);
    };
    if (!digits && (!header || valueCellEmpty(row) || secondHeader())) {
      startSection(row);
      return true;
    }
    // Above a table whose rows are parted, a row of one cell is its title
    // ("Bericht, Januar 2024" between ";").
    if (!anyData && !header && layout.certain && columns > 1 && filledCells(row) == 1) {
      startSection(row);
      return true;
    }
    if (digits && titleLike) {
      std::vector<std::string> cells;
      for (const auto& cell : row) cells.push_back(text::trimWhitespace(cell));
      constexpr std::size_t none = static_cast<std::size_t>(-1);
      if (metric_number::firstNumber(joinNonEmpty(cells, none, none), mark).onlyWeeksAndDates) {
        startSection(row);
        return true;
      }
    }
    std::optional<EvidenceField> field = header ? headerField(*header, row, mark, at) : headerlessField(row, mark, at);
    if (!field) return true;
    anyData = true;
    sectionData = true;
    // A row wider than its table (under a header, or where two of its cells
    // join into a number), or digits in the unit column: a separator may
    // stand inside its number, which is never taken in part.
    const bool wider = columns > 1 && filledCells(row) > columns &&
                       (header || (layout.separator && joinsANumber(row, *layout.separator)));
    const bool unitDigits = header && header->unit && hasDigit(cellAt(row, *header->unit));
    const std::optional<SectionScale> own = std::exchange(field->scale, std::nullopt);
    // In a table, a number that reads two ways reads as the file writes its
    // numbers; lines (a screen, a PDF) may mix what several programs wrote.
    if (field->otherReading && layout.separator && layout.decimalMark) {
      if (*layout.decimalMark != mark) field->valueText = *field->otherReading;
      field->otherReading.reset();
    }
    if (unitDigits) field->unit.clear();
    if (wider || unitDigits) {
      ask(*field, wider ? evidence_row_texts::kMoreCells : evidence_row_texts::kDigitsInUnit, line);
    } else if (!field->valueText.empty() && !layout.certain) {
      ask(*field, evidence_row_texts::kCheckNumber, line);
    } else if (!field->valueText.empty() && (own || sectionScale || fileScale)) {
      underScale(*field, own ? *own : sectionScale ? *sectionScale : *fileScale, line);
    } else if (field->doubt) {
      ask(*field, *field->doubt, line);
    }
    sink.add(std::move(field));
    return true;
  });
  return sink.take();
}

// The rows of a text as its layout parts them.
ParsedFields parseLaidOut(std::string_view text, const TableLayout& layout, DecimalMark mark,
                          const std::optional<std::string>& observedAt, const ParseBounds& bounds) {
  const RowSource rows = [&](const RowVisitor& row) { forEachCSVRow(text, layout.separator, row); };
  return parseTableRows(rows, layout, mark, observedAt, bounds);
}

constexpr char kTabOnly[] = {'\t'};

}  // namespace

ParsedFields parseText(std::string_view text, DecimalMark mark, const std::optional<std::string>& observedAt,
                       const ParseBounds& bounds) {
  // Spreadsheets save "Unicode text" with tabs between cells; other text is
  // a line per row.
  TableLayout layout = decideLayout(text, kTabOnly);
  if (layout.separator != '\t') layout = TableLayout{std::nullopt, '"', true, 0};
  return parseLaidOut(text, layout, mark, observedAt, bounds);
}

ParsedFields parseLines(const std::vector<std::string>& lines, DecimalMark mark,
                        const std::optional<std::string>& observedAt, const ParseBounds& bounds) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += '\n';
  }
  return parseText(text, mark, observedAt, bounds);
}

ParsedFields parseTable(std::string_view text, char separator, DecimalMark mark,
                        const std::optional<std::string>& observedAt, const ParseBounds& bounds) {
  const char only[] = {separator};
  TableLayout layout = decideLayout(text, only);
  layout.separator = separator;
  layout.certain = true;
  layout.decimalMark = decimalMarkOf(text, separator);
  return parseLaidOut(text, layout, mark, observedAt, bounds);
}

std::optional<char> cellSeparator(std::string_view text) { return decideLayout(text).separator; }

ParsedFields parseCSVText(std::string_view text, DecimalMark mark, const std::optional<std::string>& observedAt,
                          const ParseBounds& bounds) {
  // Excel's hint on the first line ("sep=;", "sep=|") names the separator:
  // any one character but a quote. A strong hint, not an order: one that
  // would cut the numbers leaves the choice to the rows.
  const std::size_t lineEnd = text.find_first_of("\r\n");
  const std::string_view first = text.substr(0, lineEnd);
  if (first.size() == 5 && first.starts_with("sep=") && first[4] != '"' &&
      static_cast<unsigned char>(first[4]) < 0x80) {
    const std::string_view rows = lineEnd == std::string_view::npos ? std::string_view() : text.substr(lineEnd);
    return parseLaidOut(rows, namedLayout(rows, first[4]), mark, observedAt, bounds);
  }
  return parseLaidOut(text, decideLayout(text), mark, observedAt, bounds);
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
