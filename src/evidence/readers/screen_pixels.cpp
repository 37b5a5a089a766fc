// A screen image the app captured (see encodeScreenPixels): its text lines,
// as they are, for the capture sheet to parse.
#include <memory>

#include "evidence/readers/format_decoder.h"
#include "evidence/readers/text_recognition.h"

namespace bv {

template <>
FormatDecoder decoderFor<"pixels">(const DecoderSetup&) {
  auto recognizer = std::make_shared<TextRecognizer>();
  return [recognizer](std::string_view bytes) { return linesAnswer(recognizer->lines(decodeScreenPixels(bytes))); };
}

}  // namespace bv
