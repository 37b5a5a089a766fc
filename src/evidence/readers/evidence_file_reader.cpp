#include "evidence/readers/evidence_file_reader.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "core/text/utf8.h"
#include "evidence/local_evidence_parser.h"
#include "evidence/readers/pdf_text.h"

namespace bv {

namespace {

std::string_view utf8Text(std::string_view bytes) {
  if (!text::isValidUTF8(bytes)) throw ReaderFailed(ReaderFailure::notText);
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return bytes;
}

ReaderAnswer rowsAnswer(LocalEvidenceParser::ParsedFields parsed) {
  ReaderAnswer answer;
  answer.rows = std::move(parsed.fields);
  answer.rowsLeftOut = parsed.rowsLeftOut;
  return answer;
}

// A line cut to the answer's bound, on a character boundary.
std::string boundedLine(std::string line) {
  if (line.size() <= kMaxReaderLineBytes) return line;
  std::size_t end = kMaxReaderLineBytes;
  while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
  line.resize(end);
  return line;
}

}  // namespace

EvidenceFileReading::EvidenceFileReading(std::string_view kind, std::string_view firstBytes,
                                         metric_number::DecimalMark mark)
    : mark_(mark) {
  if (kind != "pixels") {
    reader_ = readerFromArgument(kind);
    if (!reader_) throw std::invalid_argument("unknown kind of input");
  }
  if (!reader_ || *reader_ == EvidenceReader::image) recognizer_ = std::make_unique<TextRecognizer>();
  if (reader_ == EvidenceReader::image) image_.emplace(ImageDecoder::forHeader(firstBytes));
  if (reader_ == EvidenceReader::pdf) preparePdfText();
}

ReaderAnswer EvidenceFileReading::read(std::string_view bytes) {
  const std::optional<std::string> noTime = std::string();
  const LocalEvidenceParser::ParseBounds bounds;
  try {
    if (!reader_) {
      ReaderAnswer answer;
      for (auto& line : recognizer_->lines(decodeScreenPixels(bytes))) {
        if (answer.lines.size() == kMaxReaderLines) break;
        answer.lines.push_back(boundedLine(std::move(line)));
      }
      return answer;
    }
    switch (*reader_) {
      case EvidenceReader::pdf:
        return rowsAnswer(LocalEvidenceParser::parseLines(pdfLines(bytes), mark_, noTime, bounds));
      case EvidenceReader::csv:
        return rowsAnswer(LocalEvidenceParser::parseCSVText(utf8Text(bytes), mark_, noTime, bounds));
      case EvidenceReader::tsv: {
        std::string text(utf8Text(bytes));
        std::replace(text.begin(), text.end(), '\t', ',');
        return rowsAnswer(LocalEvidenceParser::parseCSVText(text, mark_, noTime, bounds));
      }
      case EvidenceReader::text:
        return rowsAnswer(LocalEvidenceParser::parseText(utf8Text(bytes), mark_, noTime, bounds));
      case EvidenceReader::image:
        return rowsAnswer(
            LocalEvidenceParser::parseLines(recognizer_->lines(image_->decode(bytes)), mark_, noTime, bounds));
    }
  } catch (const ReaderFailed& failed) {
    ReaderAnswer answer;
    answer.failure = failed.failure();
    return answer;
  } catch (const std::bad_alloc&) {
    ReaderAnswer answer;
    answer.failure = ReaderFailure::tooMuchMemory;
    return answer;
  }
  return {};
}

}  // namespace bv
