// Plain text: a row for every line with a number.
#include "evidence/readers/format_decoder.h"

namespace bv {

template <>
FormatDecoder decoderFor<"text">(const DecoderSetup& setup) {
  return [mark = setup.mark](std::string_view bytes) {
    return rowsAnswer(LocalEvidenceParser::parseText(utf8Text(bytes), mark, kUnstamped, {}));
  };
}

}  // namespace bv
