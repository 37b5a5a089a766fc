// Table text as spreadsheets write it: cells parted by ",", ";" or tab, as
// the file shows, with or without a header row.
#include "evidence/readers/format_decoder.h"

namespace bv {

template <>
FormatDecoder decoderFor<"csv">(const DecoderSetup& setup) {
  return [mark = setup.mark](std::string_view bytes) {
    return textRowsAnswer(
        bytes, [&](std::string_view text) { return LocalEvidenceParser::parseCSVText(text, mark, kUnstamped, {}); });
  };
}

}  // namespace bv
