/*
 * Turns the reader program's answer to and from JSON, and frames screen pixels for the trip to
 * that program. Encoding writes exactly one of a failure code, recognized lines, or rows with
 * their left-out count and encoding flag. Decoding reads the same three shapes back and checks
 * every field against the bounds the parser keeps, so any answer the parser could not have written
 * ends in ReaderFailed with damaged. Values depend on the decimal mark the reader was given,
 * passed as one of two arguments matched both ways here.
 */
#include "evidence/evidence_reader_answer.h"

#include <cmath>

#include "core/json/codec.h"
#include "core/text/graphemes.h"
#include "core/text/utf8.h"
#include "evidence/evidence_file_kinds.h"
#include "evidence/local_evidence_parser.h"
#include "numbers/metric_number.h"

namespace bv {

namespace {

// The only text "readAs" may hold; any other value is damage, not a second encoding.
constexpr std::string_view kWindows1252 = "windows-1252";
// numberText writes every digit in place: the smallest doubles take 327
// bytes ("-0," then 307 zeros and 17 digits).
constexpr std::size_t kMaxValueTextBytes = 330;

// Every malformed shape ends here, also a json::DecodeError caught in decodeReaderAnswer, so
// callers meet a single failure for a damaged answer.
[[noreturn]] void garbage() { throw ReaderFailed(ReaderFailure::damaged); }

json::Value encodeSectionScale(const SectionScale& scale) {
  return json::Object{
      {"words", scale.words}, {"power", static_cast<std::int64_t>(scale.powerOfTen)}, {"file", scale.fileValueText}};
}

// A label or unit, plain (see plainEvidenceText) and bounded.
std::string boundedText(const json::Node& node, std::size_t maxCharacters, bool allowEmpty) {
  const std::string raw = node.string();
  // Each character is at least one byte: a cheap check before the count.
  if (!text::isValidUTF8(raw) || raw.size() > maxCharacters * 64) garbage();
  // Hidden characters are stripped before the empty and length checks, so a label made only of
  // them counts as empty and is refused unless allowEmpty.
  std::string text = plainEvidenceText(raw);
  if ((!allowEmpty && text.empty()) || text::graphemeCount(text) > maxCharacters) garbage();
  return text;
}

// A value exactly as the parser writes one in the convention the reader
// was given; not any text a number can be read from.
std::string valueText(const json::Node& node, metric_number::DecimalMark mark) {
  std::string text = node.string();
  // An empty value stands for "no value" and skips the number checks.
  if (text.empty()) return text;
  if (text.size() > kMaxValueTextBytes) garbage();
  const auto value = metric_number::readGrouped(text, mark);
  // The round trip demands the parser's own spelling: a text that reads as a number but is not
  // what numberText writes for it in this mark is refused, as is any magnitude at or above the
  // value limit.
  if (!value || std::fabs(value->value) >= LocalEvidenceParser::kValueLimit ||
      metric_number::numberText(value->value, mark) != text) {
    garbage();
  }
  return text;
}

EvidenceField decodeRow(const json::Node& node, metric_number::DecimalMark mark) {
  EvidenceField row;
  row.label = boundedText(node["label"], LocalEvidenceParser::kMaxLabelCharacters, false);
  row.valueText = valueText(node["value"], mark);
  row.unit = boundedText(node["unit"], LocalEvidenceParser::kMaxUnitCharacters, true);
  if (const auto other = node.optional("other")) {
    row.otherReading = valueText(*other, mark);
    // A second reading needs a first one to differ from: both nonempty and unequal.
    if (row.valueText.empty() || row.otherReading->empty() || row.otherReading == row.valueText) garbage();
  }
  if (const auto doubt = node.optional("doubt")) {
    row.doubt = boundedText(*doubt, LocalEvidenceParser::kMaxLabelCharacters, false);
    // A doubt explains an empty value, so it may not stand beside one.
    if (!row.valueText.empty()) garbage();
  }
  // What the file said is kept only beside a row that asks.
  if (const auto source = node.optional("source")) {
    row.sourceText = boundedText(*source, LocalEvidenceParser::kMaxSourceCharacters, false);
    // The source text, the scale and the choices are each taken only on a row that carries a
    // doubt.
    if (!row.doubt) garbage();
  }
  // A section's scale is kept only beside a row that asks because of it.
  if (const auto scale = node.optional("scale")) {
    if (!row.doubt) garbage();
    row.scale = SectionScale{
        .words = boundedText((*scale)["words"], LocalEvidenceParser::kMaxUnitCharacters, false),
        .powerOfTen = static_cast<int>((*scale)["power"].int64In(1, 12)),
        .fileValueText = valueText((*scale)["file"], mark),
    };
    // A scale without the file's number could not be shown as written and scaled, so the number is
    // required.
    if (row.scale->fileValueText.empty()) garbage();
  }
  // The numbers offered are kept only beside a row that asks, each a value
  // as the parser writes one.
  if (const auto choices = node.optional("choices")) {
    const auto list = choices->array();
    // Choices replace a missing value: a doubt, an empty value, and 1 to kMaxChoices entries.
    if (!row.doubt || !row.valueText.empty() || list.empty() || list.size() > LocalEvidenceParser::kMaxChoices) {
      garbage();
    }
    for (const auto& choice : list) {
      ValueChoice out{
          .column = boundedText(choice["column"], LocalEvidenceParser::kMaxUnitCharacters, true),
          .valueText = valueText(choice["value"], mark),
          .unit = boundedText(choice["unit"], LocalEvidenceParser::kMaxUnitCharacters, true),
      };
      if (out.valueText.empty()) garbage();
      row.choices.push_back(std::move(out));
    }
  }
  return row;
}

constexpr std::pair<std::string_view, metric_number::DecimalMark> kDecimalArguments[] = {
    {"--decimal=period", metric_number::DecimalMark::period},
    {"--decimal=comma", metric_number::DecimalMark::comma},
};

}  // namespace

std::string_view decimalArgument(metric_number::DecimalMark mark) {
  for (const auto& [argument, m] : kDecimalArguments) {
    if (m == mark) return argument;
  }
  // A mark missing from the table gets the period argument.
  return kDecimalArguments[0].first;
}

std::optional<metric_number::DecimalMark> decimalFromArgument(std::string_view argument) {
  for (const auto& [text, mark] : kDecimalArguments) {
    // Only an exact match counts; "--decimal=Comma" or a trailing space gives none.
    if (text == argument) return mark;
  }
  return std::nullopt;
}

std::string encodeReaderAnswer(const ReaderAnswer& answer) {
  json::Object object;
  // A failure hides everything else, and lines hide rows, so an answer with lines writes no rows,
  // count or encoding flag.
  if (answer.failure) {
    object.emplace("failure", std::string(json::enumText(*answer.failure, kReaderFailureCodes)));
  } else if (!answer.lines.empty()) {
    object.emplace("lines", json::stringArray(answer.lines));
  } else {
    object.emplace("rows", json::arrayOf(answer.rows, [](const EvidenceField& row) {
                     json::Object object{{"label", row.label}, {"value", row.valueText}, {"unit", row.unit}};
                     json::putOptional(object, "other", row.otherReading);
                     json::putOptional(object, "doubt", row.doubt);
                     json::putOptional(object, "source", row.sourceText);
                     if (row.scale) object.emplace("scale", encodeSectionScale(*row.scale));
                     if (!row.choices.empty()) {
                       object.emplace(
                           "choices", json::arrayOf(row.choices, [](const ValueChoice& choice) {
                             return json::Value(json::Object{
                                 {"column", choice.column}, {"value", choice.valueText}, {"unit", choice.unit}});
                           }));
                     }
                     return json::Value(std::move(object));
                   }));
    object.emplace("rowsLeftOut", static_cast<std::int64_t>(answer.rowsLeftOut));
    if (answer.readAsWindows1252) object.emplace("readAs", std::string(kWindows1252));
  }
  return json::write(object);
}

ReaderAnswer decodeReaderAnswer(std::string_view text, metric_number::DecimalMark mark) {
  // The size is checked before parsing, so an oversized answer is never parsed.
  if (text.size() > kMaxReaderAnswerBytes) garbage();
  ReaderAnswer answer;
  try {
    const json::Value root = json::parse(text);
    const json::Node node(root);
    // Read in the same order as written: failure, then lines, else "rows" must be present.
    if (const auto failure = node.optional("failure")) {
      answer.failure = json::decodeEnum(*failure, kReaderFailureCodes);
    } else if (const auto lines = node.optional("lines")) {
      const auto list = lines->array();
      if (list.size() > kMaxReaderLines) garbage();
      for (const auto& line : list) {
        const std::string text = line.string();
        if (text.size() > kMaxReaderLineBytes || !text::isValidUTF8(text)) garbage();
        // Lines are checked for length and UTF-8 before hidden characters are removed.
        answer.lines.push_back(plainEvidenceText(text));
      }
    } else {
      const auto rows = node["rows"].array();
      if (rows.size() > LocalEvidenceParser::kMaxRows) garbage();
      for (const auto& row : rows) answer.rows.push_back(decodeRow(row, mark));
      // rowsLeftOut is taken only within 0 to 10^12.
      answer.rowsLeftOut = static_cast<std::size_t>(node["rowsLeftOut"].int64In(0, 1'000'000'000'000));
      if (const auto readAs = node.optional("readAs")) {
        if (readAs->string() != kWindows1252) garbage();
        answer.readAsWindows1252 = true;
      }
    }
  } catch (const json::DecodeError&) {
    garbage();
  }
  return answer;
}

namespace {
// The explicit length keeps the three NUL bytes; a view built from the literal alone would stop at
// the first one.
constexpr std::string_view kPixelsMagic{"BVRGB\0\0\0", 8};

void putU32(std::string& out, std::uint32_t value) {
  // Little-endian: the lowest byte goes first.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
std::uint32_t getU32(std::string_view bytes) {
  std::uint32_t value = 0;
  // Walks from byte 3 down to byte 0, so byte 0 ends up lowest, undoing putU32.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}
}  // namespace

std::string encodeScreenPixels(const RGBImage& image) {
  std::string out(kPixelsMagic);
  putU32(out, static_cast<std::uint32_t>(image.width));
  putU32(out, static_cast<std::uint32_t>(image.height));
  out.append(reinterpret_cast<const char*>(image.rgb.data()), image.rgb.size());
  return out;
}

RGBImage decodeScreenPixels(std::string_view bytes) {
  // 16 bytes is the 8-byte magic plus two 4-byte dimensions.
  if (bytes.size() < 16 || !bytes.starts_with(kPixelsMagic)) throw ReaderFailed(ReaderFailure::imageDamaged);
  const std::uint64_t width = getU32(bytes.substr(8));
  const std::uint64_t height = getU32(bytes.substr(12));
  // Bounding each side by INT32_MAX lets the int casts below hold them, and keeps the 64-bit
  // product from overflowing.
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) {
    throw ReaderFailed(ReaderFailure::imageDamaged);
  }
  // The cap allows 8000 by 5000 (exactly 40,000,000 pixels) but not 8001 by 5000.
  if (width * height > kMaxImagePixels) throw ReaderFailed(ReaderFailure::imageTooLarge);
  // Three bytes per pixel with nothing extra: a 2 by 2 image needs 12 bytes after the header, 28
  // in all.
  if (bytes.size() - 16 != width * height * 3) throw ReaderFailed(ReaderFailure::imageDamaged);
  RGBImage image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.rgb.assign(bytes.begin() + 16, bytes.end());
  return image;
}

}  // namespace bv
