/*
 * Finds the decoder for a reader's name and builds the answer shapes the formats share. The name
 * is tested against "pixels", then "screenshot", then each row of the file-kind table. Text files
 * are decoded before parsing, and screen-image lines are capped in count and length.
 */
#include "evidence/readers/format_decoder.h"

#include <iterator>
#include <utility>

#include "evidence/evidence_file_kinds.h"
#include "evidence/reader_failure.h"
#include "evidence/readers/text_encoding.h"

namespace bv {

namespace {

// One test per row of the table, each calling the decoder its row names.
template <std::size_t... row>
FormatDecoder fileKindDecoder(std::string_view name, const DecoderSetup& setup, std::index_sequence<row...>) {
  // The fold's || stops at the first row whose reader matches, so only that row's decoder is made;
  // with no match it stays empty.
  FormatDecoder decoder;
  (void)((name == kEvidenceFileKinds[row].reader &&
          (decoder = decoderFor<ReaderName(kEvidenceFileKinds[row].reader)>(setup), true)) ||
         ...);
  return decoder;
}

}  // namespace

FormatDecoder decoderNamed(std::string_view name, const DecoderSetup& setup) {
  // These two readers are not rows of the file-kind table.
  if (name == "pixels") return decoderFor<"pixels">(setup);
  if (name == "screenshot") return decoderFor<"screenshot">(setup);
  return fileKindDecoder(name, setup, std::make_index_sequence<std::size(kEvidenceFileKinds)>());
}

ReaderAnswer rowsAnswer(LocalEvidenceParser::ParsedFields parsed) {
  ReaderAnswer answer;
  answer.rows = std::move(parsed.fields);
  answer.rowsLeftOut = parsed.rowsLeftOut;
  return answer;
}

ReaderAnswer textRowsAnswer(std::string_view bytes,
                            const std::function<LocalEvidenceParser::ParsedFields(std::string_view)>& parse) {
  const DecodedText text = decodeText(bytes);
  ReaderAnswer answer = rowsAnswer(parse(text.text));
  // Set only when decodeText chose Windows-1252.
  answer.readAsWindows1252 = text.encoding == TextEncoding::windows1252;
  return answer;
}

ReaderAnswer linesAnswer(std::vector<std::string> lines) {
  ReaderAnswer answer;
  for (auto& line : lines) {
    // Lines past the cap are dropped.
    if (answer.lines.size() == kMaxReaderLines) break;
    // Walks back over UTF-8 continuation bytes (10xxxxxx). If a two-byte character sits at
    // kMaxReaderLineBytes-1 and kMaxReaderLineBytes, end stops at its lead byte and the whole
    // character is cut.
    if (line.size() > kMaxReaderLineBytes) {
      std::size_t end = kMaxReaderLineBytes;
      while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
      line.resize(end);
    }
    answer.lines.push_back(std::move(line));
  }
  return answer;
}

}  // namespace bv
