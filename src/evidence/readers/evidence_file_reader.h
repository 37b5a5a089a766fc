#pragma once

#include <string_view>

#include "evidence/evidence_reader_answer.h"
#include "evidence/readers/format_decoder.h"

namespace bv {

// What the reader program does with one input, in two steps: made first,
// while the program may still read its libraries' data (Tesseract's, the
// image loader), then `read` on the input's bytes once it can read nothing
// else. Throws ReaderFailed; `read` answers with failures instead.
class EvidenceFileReading {
 public:
  // `kind` is a file kind's reader (evidence_file_kinds.h) or "pixels" (a
  // screen image); `firstBytes` the input's first bytes, which tell an
  // image's format; `mark` the user's number convention, which rows are
  // read and written in. Throws std::invalid_argument for another kind.
  EvidenceFileReading(std::string_view kind, std::string_view firstBytes, metric_number::DecimalMark mark);

  // Rows of a file (without their time), or lines of a screen image.
  ReaderAnswer read(std::string_view bytes);

 private:
  FormatDecoder decode_;
};

}  // namespace bv
