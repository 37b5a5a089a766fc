// Tab-separated text, read as comma-separated text once its tabs are commas.
#include <algorithm>
#include <string>

#include "evidence/readers/format_decoder.h"

namespace bv {

template <>
FormatDecoder decoderFor<"tsv">(const DecoderSetup& setup) {
  return [mark = setup.mark](std::string_view bytes) {
    std::string text(utf8Text(bytes));
    std::replace(text.begin(), text.end(), '\t', ',');
    return rowsAnswer(LocalEvidenceParser::parseCSVText(text, mark, kUnstamped, {}));
  };
}

}  // namespace bv
