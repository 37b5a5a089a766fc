// Plain text: a table when tabs part its lines (spreadsheets' "Unicode
// text"), else a row for every line with a number, through the one table
// reader either way.
#include "evidence/readers/format_decoder.h"

namespace bv {

template <>
FormatDecoder decoderFor<"text">(const DecoderSetup& setup) {
  return [mark = setup.mark](std::string_view bytes) {
    return textRowsAnswer(
        bytes, [&](std::string_view text) { return LocalEvidenceParser::parseText(text, mark, kUnstamped, {}); });
  };
}

}  // namespace bv
