#include "evidence/evidence_field.h"

#include "evidence/metric_number.h"

namespace bv {

std::string plainEvidenceText(std::string_view text) {
  const std::string visible = metric_number::withoutBidiMarks(text);
  std::string out;
  out.reserve(visible.size());
  for (std::size_t i = 0; i < visible.size(); ++i) {
    const auto c = static_cast<unsigned char>(visible[i]);
    if (c == '\t' || c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < visible.size() && visible[i + 1] == '\n') ++i;
      out += ' ';
    } else if (c < 0x20 || c == 0x7F) {
      continue;
    } else if (c == 0xC2 && i + 1 < visible.size() && static_cast<unsigned char>(visible[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(visible[i + 1]) <= 0x9F) {
      ++i;  // a C1 control, U+0080–U+009F
    } else if (c == 0xE2 && visible.compare(i, 2, "\xE2\x80") == 0 && i + 2 < visible.size() &&
               (visible[i + 2] == '\xA8' || visible[i + 2] == '\xA9')) {
      i += 2;  // U+2028, U+2029
      out += ' ';
    } else {
      out += visible[i];
    }
  }
  return out;
}

}  // namespace bv
