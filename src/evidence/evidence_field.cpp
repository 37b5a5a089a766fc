/*
 * Plain text of a label or unit, line breaks read as spaces.
 */
#include "evidence/evidence_field.h"

#include "core/text/plain_text.h"

namespace bv {

std::string plainEvidenceText(std::string_view text) { return text::plainText(text, text::LineBreaks::asSpace); }

}  // namespace bv
