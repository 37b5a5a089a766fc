// A screen image the app captured (see encodeScreenPixels): its text lines,
// as they are, for the capture sheet to parse.
#include <memory>
#include <string>

#include "evidence/readers/format_decoder.h"
#include "evidence/readers/text_recognition.h"

namespace bv {

namespace {

// A line cut to the answer's bound, on a character boundary.
std::string boundedLine(std::string line) {
  if (line.size() <= kMaxReaderLineBytes) return line;
  std::size_t end = kMaxReaderLineBytes;
  while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
  line.resize(end);
  return line;
}

}  // namespace

template <>
FormatDecoder decoderFor<"pixels">(const DecoderSetup&) {
  auto recognizer = std::make_shared<TextRecognizer>();
  return [recognizer](std::string_view bytes) {
    ReaderAnswer answer;
    for (auto& line : recognizer->lines(decodeScreenPixels(bytes))) {
      if (answer.lines.size() == kMaxReaderLines) break;
      answer.lines.push_back(boundedLine(std::move(line)));
    }
    return answer;
  };
}

}  // namespace bv
