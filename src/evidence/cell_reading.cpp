#include "evidence/cell_reading.h"

#include <algorithm>

#include "core/text/trim.h"
#include "evidence/evidence_field.h"
#include "numbers/text_scan.h"

namespace bv::LocalEvidenceParser {

namespace {

bool isYear(std::string_view text) {
  if (text.size() != 4 || !std::all_of(text.begin(), text.end(), metric_number::isDigit)) return false;
  return text >= "1900" && text <= "2199";
}

// "12:30", "9:05:10", "12:30 Uhr": a time of day is no value.
bool isClockTime(std::string_view text) {
  std::size_t i = 0;
  std::size_t groups = 0;
  while (i < text.size() && metric_number::isDigit(text[i])) {
    std::size_t digits = 0;
    while (i < text.size() && metric_number::isDigit(text[i])) {
      ++i;
      ++digits;
    }
    if (digits == 0 || digits > 2) return false;
    ++groups;
    if (i < text.size() && text[i] == ':') ++i;
  }
  if (groups < 2) return false;
  const std::string_view rest = metric_number::trimmedSpaces(text.substr(i));
  return rest.empty() || rest == "Uhr" || rest == "h";
}

// Marks a cell's number may carry for a footnote: "*", "\xE2\x80\xA0", "\xE2\x80\xA1" and the
// superscript digits.
constexpr std::string_view kFootnoteMarks[] = {"*",
                                               "\xE2\x80\xA0",
                                               "\xE2\x80\xA1",
                                               "\xC2\xB9",
                                               "\xC2\xB2",
                                               "\xC2\xB3",
                                               "\xE2\x81\xB0",
                                               "\xE2\x81\xB4",
                                               "\xE2\x81\xB5",
                                               "\xE2\x81\xB6",
                                               "\xE2\x81\xB7",
                                               "\xE2\x81\xB8",
                                               "\xE2\x81\xB9"};

// The text without the footnote marks at its end ("1.234,56\xC2\xB9", "311*").
std::string_view withoutFootnote(std::string_view text) {
  for (bool more = true; more;) {
    more = false;
    for (const auto mark : kFootnoteMarks) {
      if (text.size() > mark.size() && text.ends_with(mark)) {
        text.remove_suffix(mark.size());
        more = true;
      }
    }
  }
  return text;
}

}  // namespace

CellReading readCell(std::string_view raw, metric_number::DecimalMark mark) {
  CellReading out;
  out.text = text::trimWhitespace(plainEvidenceText(raw));
  if (out.text.empty()) return out;
  if (std::none_of(out.text.begin(), out.text.end(), metric_number::isDigit)) {
    out.kind = CellKind::words;
    return out;
  }
  if (isClockTime(out.text)) {
    out.kind = CellKind::time;
    out.clock = true;
    return out;
  }
  // A scale written as a number ("($000)", "in 1.000 \xE2\x82\xAC") names how the
  // values are written; it is none of them.
  // A scale written as a number ("($000)", "Betrag (in 1.000 EUR)") names
  // how the values are written; its digits are none of them.
  if (const auto scale = metric_number::scaleNamed(out.text)) {
    std::string rest = out.text;
    if (const std::size_t at = rest.find(scale->words); at != std::string::npos) rest.erase(at, scale->words.size());
    if (std::none_of(rest.begin(), rest.end(), metric_number::isDigit)) {
      out.kind = CellKind::words;
      return out;
    }
  }
  auto value = metric_number::readValue(withoutFootnote(out.text), mark);
  if (value) {
    out.kind = CellKind::value;
    out.year = isYear(out.text);
    out.value = std::move(value);
    return out;
  }
  const auto line = metric_number::firstNumber(out.text, mark);
  out.kind = !line.number && line.onlyWeeksAndDates ? CellKind::time : CellKind::mixed;
  return out;
}

std::vector<CellReading> readCells(const std::vector<std::string>& row, metric_number::DecimalMark mark) {
  std::vector<CellReading> out;
  out.reserve(row.size());
  for (const auto& cell : row) out.push_back(readCell(cell, mark));
  return out;
}

}  // namespace bv::LocalEvidenceParser
