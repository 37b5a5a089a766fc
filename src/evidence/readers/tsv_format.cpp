// Tab-separated text: a table whose cells tabs part, whatever else the
// cells hold ("1.234,56").
#include "evidence/readers/format_decoder.h"

namespace bv {

template <>
FormatDecoder decoderFor<"tsv">(const DecoderSetup& setup) {
  return [mark = setup.mark](std::string_view bytes) {
    return textRowsAnswer(bytes, [&](std::string_view text) {
      return LocalEvidenceParser::parseTable(text, '\t', mark, kUnstamped, {});
    });
  };
}

}  // namespace bv
