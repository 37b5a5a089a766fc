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
#include "evidence/cell_reading.h"
#include "evidence/csv_rows.h"
#include "evidence/evidence_metrics.h"
#include "evidence/section_scales.h"
#include "evidence/table_header.h"
#include "evidence/table_layout.h"
#include "evidence/table_row_kind.h"
#include "evidence/text_lines.h"
#include "numbers/metric_number.h"
#include "numbers/text_scan.h"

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

// A row as read, before its section's scale and the layout's certainty are
// weighed.
struct ReadRow {
  EvidenceField field;
  // The column its value stands in; none for a number of a line.
  std::optional<std::size_t> column = std::nullopt;
  // Its number is bare or money: a scale may multiply it.
  bool scalable = false;
  // The scale its own label names ("Umsatz (Mio. \xE2\x82\xAC) 1,2").
  std::optional<SectionScale> ownScale = std::nullopt;
};

std::optional<SectionScale> sectionScaleOf(std::optional<metric_number::NamedScale> named) {
  if (!named) return std::nullopt;
  return SectionScale{std::move(named->words), named->powerOfTen, {}};
}

// Whether a scale may multiply a value in `unit` read from `number`: money
// and bare numbers, never percentages, times or counts, nor a number that
// names a scale of its own.
bool admitsScale(const metric_number::Found& number, std::string_view unit) {
  if (number.factor != 1 || number.scaleUnsure) return false;
  const auto known = evidenceUnit(unit);
  return !known || *known == MetricUnit::usd;
}

// A number of a line or cell offered on a row that asks which is its value,
// as it would be sent: under `power` (a scale its unit admits), or as the
// file wrote it. None for a number that reads two ways or past the limit.
std::optional<ValueChoice> choiceOf(const metric_number::Found& number, std::string column, int power,
                                    DecimalMark mark) {
  if (number.reading.other || number.scaleUnsure) return std::nullopt;
  const double value = metric_number::shifted(metric_number::scaled(number.reading.value, number.factor), power);
  if (!std::isfinite(value) || std::fabs(value) >= kValueLimit) return std::nullopt;
  return ValueChoice{shownText(column, kMaxUnitCharacters), numberText(value, mark),
                     number.unit.empty() ? number.unitWritten : number.unit};
}

void offer(EvidenceField& field, std::optional<ValueChoice> choice) {
  if (choice && field.choices.size() < kMaxChoices) field.choices.push_back(std::move(*choice));
}

// The row of one trimmed line: with one number, its metric, or the line
// itself with an empty value when its digits could not be read; with
// several, a row that asks which, offering each; none for plain text, nor
// for a title whose only digits name a week or a date ("Wochenbericht KW
// 50"). A scale that reads two ways ("1,2 Billion") makes the line ask; one
// named around the number ("Umsatz (Mio. \xE2\x82\xAC) 1,2") is marked on the row.
std::optional<ReadRow> lineRow(std::string_view line, DecimalMark mark, const std::string& observedAt) {
  const std::string clean = metric_number::withoutBidiMarks(line);
  const auto found = metric_number::numbersOf(clean, mark);
  if (found.numbers.size() == 1 && !found.malformed) {
    const metric_number::Found& number = found.numbers.front();
    if (number.scaleUnsure) return ReadRow{askingField(clean, observedAt)};
    const std::string_view around[] = {std::string_view(clean).substr(0, number.begin),
                                       std::string_view(clean).substr(number.end)};
    auto scale = metric_number::scaleNamed(around[0]);
    if (!scale) scale = metric_number::scaleNamed(around[1]);
    if (auto field = parseMetricLine(clean, number, mark, observedAt)) {
      const bool scalable = admitsScale(number, field->unit);
      return ReadRow{std::move(*field), std::nullopt, scalable, sectionScaleOf(std::move(scale))};
    }
    if (scale) return ReadRow{askingField(clean, observedAt)};
  } else if (!found.numbers.empty()) {
    std::string label = labelBefore(plainEvidenceText(clean.substr(0, found.numbers.front().begin)));
    EvidenceField field = askingField(label.empty() ? clean : label, observedAt);
    field.doubt = evidence_row_texts::kSeveralNumbers;
    for (const auto& number : found.numbers) offer(field, choiceOf(number, "", 0, mark));
    return ReadRow{std::move(field)};
  }
  if (!hasDigit(clean) || found.onlyWeeksAndDates) return std::nullopt;
  return ReadRow{EvidenceField{shownText(clean, kMaxLabelCharacters), "", "", observedAt}};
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

// A cell's number read as a typed value is (metric_number::readValue).
// The unit cell's words count as a typed unit's do: a scale or time word
// converts the value ("minutos", "Mio. \xE2\x82\xAC"), "count" settles a value that
// reads two ways, and a unit that disagrees with the value's own ("%"
// beside "USD") or a scale that reads two ways leaves the value to the user.
std::optional<CellValue> cleanValue(const metric_number::Found& number, DecimalMark mark,
                                    std::string_view unitText = {}) {
  CellValue out{{}, unitCell(unitText), std::nullopt};
  const auto ask = [&](std::string why) {
    out.doubt = std::move(why);
    return out;
  };
  if (auto clash = unitDisagreement(number, out.unit)) return ask(std::move(*clash));
  const auto meaning = unitMeaning(out.unit);
  if (number.scaleUnsure || (meaning && meaning->scaleUnsure)) return ask(evidence_row_texts::kCheckNumber);
  double factor = number.factor;
  if (meaning && meaning->factor != 1) {
    // The value now stands in the unit the cell names without its scale.
    if (number.unit != "seconds") {
      if (factor != 1) return ask(evidence_row_texts::kCheckNumber);
      factor *= meaning->factor;
    }
    out.unit = meaning->unit ? std::string(json::enumText(*meaning->unit, kMetricUnitRawValues)) : meaning->currency;
  }
  if (out.unit.empty()) out.unit = number.unit;
  const bool count = meaning && meaning->unit == MetricUnit::count;
  const metric_number::Reading reading = count ? metric_number::asCount(number.reading) : number.reading;
  auto read = valueOf(reading, factor, mark);
  if (!read) return std::nullopt;
  // A count has no fraction: one read with one is not what the file meant.
  if (count && !reading.other && reading.value != std::trunc(reading.value)) {
    out.value = std::move(*read);
    return ask(evidence_row_texts::kCheckNumber);
  }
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

const CellReading& readingAt(const std::vector<CellReading>& cells, std::size_t i) {
  static const CellReading empty;
  return i < cells.size() ? cells[i] : empty;
}

// The texts of the cells but those at `skip`, joined by spaces.
std::string joinCells(const std::vector<CellReading>& cells, std::initializer_list<std::size_t> skip,
                      bool withValues = true) {
  std::string out;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (cells[i].kind == CellKind::empty || std::find(skip.begin(), skip.end(), i) != skip.end()) continue;
    if (!withValues && cells[i].kind == CellKind::value) continue;
    if (!out.empty()) out += ' ';
    out += cells[i].text;
  }
  return out;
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

// A number that reads two ways reads as the table's own value cells write
// their numbers, where they show one mark; lines (a screen, a PDF) may mix
// what several programs wrote.
metric_number::Found inFileConvention(metric_number::Found number, const TableLayout& layout, DecimalMark mark) {
  if (number.reading.other && layout.separator && layout.decimalMark) {
    if (*layout.decimalMark != mark) number.reading.value = *number.reading.other;
    number.reading.other.reset();
  }
  return number;
}

// What a data row is read with: the layout, the header in force and the
// scales of its section.
struct RowContext {
  const TableLayout& layout;
  DecimalMark mark;
  const std::string& at;
  std::size_t columns;
  const std::optional<HeaderMap>& header;
  // The cells of the header row in force, as names of the columns.
  const std::vector<CellReading>& names;
  const SectionScales& scales;
};

// The column a header of names calls a value column ("Betrag (\xE2\x82\xAC)"), when
// it names one only.
std::optional<std::size_t> namedValueColumn(const std::vector<CellReading>& names) {
  std::optional<std::size_t> out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!namesValueColumn(names[i].text)) continue;
    if (out) return std::nullopt;
    out = i;
  }
  return out;
}

// A row that asks which of several numbers is its value, offering each as
// it would be sent, under its column's name.
ReadRow severalNumbers(std::string label, const std::vector<CellReading>& cells,
                       const std::vector<std::size_t>& numberCells, const RowContext& ctx, std::string_view line) {
  EvidenceField field = askingField(label, ctx.at);
  for (const std::size_t i : numberCells) {
    const auto own = sectionScaleOf(metric_number::scaleNamed(label));
    const auto scale = own ? own : ctx.scales.forColumn(i);
    if (cells[i].kind == CellKind::value) {
      const auto number = inFileConvention(*cells[i].value, ctx.layout, ctx.mark);
      const int power = scale && admitsScale(number, number.unit) ? scale->powerOfTen : 0;
      offer(field, choiceOf(number, readingAt(ctx.names, i).text, power, ctx.mark));
    } else {
      for (const auto& number : metric_number::numbersOf(cells[i].text, ctx.mark).numbers) {
        offer(field, choiceOf(number, readingAt(ctx.names, i).text, 0, ctx.mark));
      }
    }
  }
  ask(field, evidence_row_texts::kSeveralNumbers, line);
  return ReadRow{std::move(field)};
}

// The row a data row gives. A value is taken without asking only where the
// row leaves no doubt: the value column its header names, or the one cell
// that holds a number, that number whole and read the same in both
// conventions or as the table's value cells write theirs, and no scale in
// force that its unit does not admit. Anything else asks, offering only
// numbers one cell holds.
// The row of a value taken from the cell at `valueAt`, whose one number is
// `number`, with its label and unit; it asks where its row is wider than
// its table or its unit column holds digits.
ReadRow valueRow(const std::vector<std::string>& row, std::string label, std::size_t valueAt,
                 const metric_number::Found& fileNumber, std::string unit, std::optional<std::size_t> unitAt,
                 const RowContext& ctx, std::string_view line) {
  const metric_number::Found number = inFileConvention(fileNumber, ctx.layout, ctx.mark);
  auto value = cleanValue(number, ctx.mark, unit);
  if (!value) return ReadRow{EvidenceField{std::move(label), "", std::move(unit), ctx.at}};
  ReadRow read{cellField(std::move(label), std::move(*value), ctx.at), valueAt, false, std::nullopt};
  EvidenceField& field = read.field;
  read.ownScale = sectionScaleOf(metric_number::scaleNamed(field.label));
  read.scalable = admitsScale(number, field.unit);
  // A row wider than its table (under a header, or where two of its cells
  // join into a number), or digits in the unit column: a separator may
  // stand inside its number, which is never taken in part.
  const bool wider = ctx.columns > 1 && filledCells(row) > ctx.columns &&
                     (ctx.header || (ctx.layout.separator && joinsANumber(row, *ctx.layout.separator)));
  const bool unitDigits = ctx.header && unitAt && hasDigit(cellAt(row, *unitAt));
  if (unitDigits) field.unit.clear();
  if (wider || unitDigits) ask(field, wider ? evidence_row_texts::kMoreCells : evidence_row_texts::kDigitsInUnit, line);
  return read;
}

// What a column's name says its values are in ("%" of "Wert (%)", "\xE2\x82\xAC" of
// "Umsatz (\xE2\x82\xAC)"), as a unit cell would; empty for a scale or nothing known.
std::string unitInName(std::string_view name) {
  const std::size_t open = name.find_first_of("([");
  if (open == std::string_view::npos || name.size() < open + 3 || (name.back() != ')' && name.back() != ']')) return {};
  const std::string inside = text::trimWhitespace(name.substr(open + 1, name.size() - open - 2));
  if (metric_number::namesScale(inside) || !unitMeaning(inside)) return {};
  return unitCell(inside);
}

// A row of values only under a header of names, one for each: the table is
// written across ("Besucher;Umsatz (\xE2\x82\xAC)" over "12.345;45.678,90").
bool writtenAcross(const std::vector<CellReading>& cells, const RowContext& ctx) {
  if (ctx.header || ctx.names.size() < 2) return false;
  bool any = false;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (cells[i].kind == CellKind::empty) continue;
    if (cells[i].kind != CellKind::value || i >= ctx.names.size() || ctx.names[i].kind != CellKind::words) return false;
    any = true;
  }
  return any && namedValueColumn(ctx.names) == std::nullopt;
}

// The row a data row gives. A value is taken without asking only where the
// row leaves no doubt: the value column its header names, or the one cell
// that holds a number, that number whole and read the same in both
// conventions or as the table's value cells write theirs, and no scale in
// force that its unit does not admit. Anything else asks, offering only
// numbers one cell holds.
std::vector<ReadRow> dataRows(const std::vector<std::string>& row, const std::vector<CellReading>& cells,
                              std::string_view line, const RowContext& ctx) {
  std::vector<ReadRow> out;
  const auto one = [&](std::optional<ReadRow> read) {
    if (read) out.push_back(std::move(*read));
    return out;
  };
  if (writtenAcross(cells, ctx)) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (cells[i].kind != CellKind::value) continue;
      const std::string& name = ctx.names[i].text;
      out.push_back(valueRow(row, shownText(name, kMaxLabelCharacters), i, *cells[i].value, unitInName(name),
                             std::nullopt, ctx, line));
    }
    return out;
  }
  if (ctx.header) {
    const HeaderMap& header = *ctx.header;
    std::string label = shownText(cellAt(row, header.label), kMaxLabelCharacters);
    if (label.empty()) return out;
    const std::optional<std::size_t> unitAt = header.unit;
    std::string unit = unitAt ? unitCell(cellAt(row, *unitAt)) : std::string();
    // A unit the value column's header names ("Wert (%)") stands for a unit
    // cell; a scale it names makes the section's rows ask instead.
    if (unit.empty()) unit = unitInName(readingAt(ctx.names, header.value).text);
    const CellReading& cell = readingAt(cells, header.value);
    if (cell.kind == CellKind::empty && !hasDigit(label)) return out;
    if (cell.kind == CellKind::value) {
      return one(valueRow(row, std::move(label), header.value, *cell.value, std::move(unit), unitAt, ctx, line));
    }
    if (cell.kind == CellKind::mixed) {
      // The column the header names holds one number and signs that are no
      // words ("~ 500", "500 !"): that one is its value. Words beside it
      // ("#DIV/0!", "ca. 500") leave it to the user.
      const auto found = metric_number::numbersOf(cell.text, ctx.mark);
      const auto lone = [&](const metric_number::Found& number) {
        const std::string rest = cell.text.substr(0, number.begin) + cell.text.substr(number.end);
        return std::none_of(rest.begin(), rest.end(), [](char c) {
          return metric_number::isAsciiLetter(c) || metric_number::isDigit(c) || static_cast<unsigned char>(c) >= 0x80;
        });
      };
      if (found.numbers.size() == 1 && !found.malformed && lone(found.numbers.front())) {
        return one(
            valueRow(row, std::move(label), header.value, found.numbers.front(), std::move(unit), unitAt, ctx, line));
      }
      if (!found.numbers.empty()) return one(severalNumbers(std::move(label), cells, {header.value}, ctx, line));
    }
    return one(ReadRow{EvidenceField{std::move(label), "", std::move(unit), ctx.at}});
  }
  std::vector<std::size_t> values;
  std::vector<std::size_t> mixed;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (cells[i].kind == CellKind::value) values.push_back(i);
    if (cells[i].kind == CellKind::mixed) mixed.push_back(i);
  }
  std::optional<std::size_t> valueAt = namedValueColumn(ctx.names);
  if (!valueAt || readingAt(cells, *valueAt).kind != CellKind::value) {
    valueAt = values.size() == 1 ? std::optional(values.front()) : std::nullopt;
  }
  if (!valueAt && values.size() > 1) {
    return one(severalNumbers(shownText(joinCells(cells, {}, false), kMaxLabelCharacters), cells, values, ctx, line));
  }
  if (!valueAt && mixed.size() > 1) {
    std::string words;
    for (const auto& cell : cells) {
      if (cell.kind == CellKind::words) words += words.empty() ? cell.text : " " + cell.text;
    }
    return one(severalNumbers(shownText(words.empty() ? joinCells(cells, {}) : words, kMaxLabelCharacters), cells,
                              mixed, ctx, line));
  }
  // The row's one cell with numbers is read as a line, the other cells
  // (words, dates) with it.
  if (!valueAt) return one(lineRow(joinCells(cells, {}), ctx.mark, ctx.at));
  std::optional<std::size_t> unitAt;
  if (readingAt(cells, *valueAt + 1).kind == CellKind::words) unitAt = *valueAt + 1;
  std::string unit = unitAt ? readingAt(cells, *unitAt).text : unitInName(readingAt(ctx.names, *valueAt).text);
  std::string label = shownText(joinCells(cells, {*valueAt, unitAt.value_or(*valueAt)}, false), kMaxLabelCharacters);
  // A number without a name is read as a line is: it names itself.
  if (label.empty()) return one(lineRow(joinCells(cells, {}), ctx.mark, ctx.at));
  return one(valueRow(row, std::move(label), *valueAt, *cells[*valueAt].value, std::move(unit), unitAt, ctx, line));
}

// Weighs what stands around a row read: a layout not certain, or the scale
// of its label or section, makes it ask; a scale its unit admits is carried
// for the review to show the value under it, one it does not admit ("Mio.
// \xE2\x82\xAC" over "12,5 %") leaves the file's number offered as it stands.
void settle(ReadRow& read, const TableLayout& layout, const SectionScales& scales, std::string_view line) {
  EvidenceField& field = read.field;
  const auto scale = read.ownScale ? read.ownScale : scales.forColumn(read.column);
  if (field.valueText.empty()) {
    if (field.doubt && !field.sourceText) ask(field, *field.doubt, line);
  } else if (!layout.certain) {
    ask(field, evidence_row_texts::kCheckNumber, line);
  } else if (scale && read.scalable) {
    underScale(field, *scale, line);
  } else if (scale) {
    const bool twoWays = field.otherReading.has_value();
    const std::string fileValue = field.valueText;
    ask(field, underText(scale->words), line);
    if (!twoWays) field.choices.push_back(ValueChoice{"", fileValue, field.unit});
  } else if (field.doubt) {
    ask(field, *field.doubt, line);
  }
}

// The one reader of rows, whatever brought them: a table's cells as its
// layout parts them, or lines of text from a text file, a PDF or text
// recognition, each line one cell. Headers, sections and the scale they
// name hold for every source alike: classifyRow tells a row's kind,
// SectionScales keeps what its titles and headers name.
ParsedFields parseTableRows(const RowSource& rows, const TableLayout& layout, DecimalMark mark,
                            const std::optional<std::string>& observedAt, const ParseBounds& bounds) {
  const std::string at = observedAt.value_or(currentTimestamp());
  RowSink sink(bounds);
  std::optional<HeaderMap> header;
  std::vector<CellReading> names;
  std::size_t columns = layout.separator ? layout.columns : 0;
  SectionScales scales;
  rows([&](const std::vector<std::string>& row, std::string_view line) {
    sink.step();
    if (sink.full()) {
      // Past the bound rows are only counted: those with a digit (a dated
      // title too), and under a header those with a value cell.
      if (rowHasDigit(row) ||
          (header && !text::trimWhitespace(cellAt(row, header->value)).empty() && filledCells(row) > 1)) {
        sink.countOne();
      }
      return true;
    }
    const std::vector<CellReading> cells = readCells(row, mark);
    const RowPlace place{layout.separator.has_value(), columns, header ? &*header : nullptr, scales.sectionFresh(),
                         layout.certain};
    switch (classifyRow(row, cells, place)) {
      case RowKind::blank: return true;
      case RowKind::heading: scales.heading(cells); return true;
      case RowKind::header:
        header = headerMap(row);
        names = cells;
        columns = layout.separator ? filledCells(row) : 0;
        scales.header(cells);
        return true;
      case RowKind::data: break;
    }
    const RowContext ctx{layout, mark, at, columns, header, names, scales};
    std::vector<ReadRow> read = dataRows(row, cells, line, ctx);
    if (read.empty()) return true;
    scales.data();
    for (auto& one : read) {
      settle(one, layout, scales, line);
      sink.add(std::move(one.field));
    }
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
