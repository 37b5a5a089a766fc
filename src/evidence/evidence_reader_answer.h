#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "evidence/evidence_field.h"
#include "evidence/reader_failure.h"
#include "evidence/rgb_image.h"
#include "numbers/metric_number.h"

namespace bv {

// What the reader program writes on its standard output for one file: one
// JSON object, the rows of a file, the lines of a screen image, or why it
// could not read. Small and bounded; the app takes nothing else.
struct ReaderAnswer {
  std::optional<ReaderFailure> failure;
  // Without observedAt: the app stamps the rows.
  std::vector<EvidenceField> rows;
  std::size_t rowsLeftOut = 0;
  std::vector<std::string> lines;
  // The text was not UTF-8 and carried no byte-order mark: it was read as
  // Windows-1252, as Excel writes text in Western locales.
  bool readAsWindows1252 = false;
  bool operator==(const ReaderAnswer&) const = default;
};

// The reader's exit status when it could not confine itself: it then reads
// nothing.
inline constexpr int kReaderNotConfinedStatus = 3;

// The most bytes of an answer, and the most lines of a screen image and
// bytes of one line.
inline constexpr std::size_t kMaxReaderAnswerBytes = 2 * 1024 * 1024;
inline constexpr std::size_t kMaxReaderLines = 2000;
inline constexpr std::size_t kMaxReaderLineBytes = 1000;

// The reader's argument that tells it the user's number convention
// ("--decimal=comma"), and the convention an argument names.
std::string_view decimalArgument(metric_number::DecimalMark mark);
std::optional<metric_number::DecimalMark> decimalFromArgument(std::string_view argument);

std::string encodeReaderAnswer(const ReaderAnswer& answer);

// The answer if it has the documented form: one of "failure" (a known code),
// "rows" (at most the parser's row bound; labels of 1 to 80 characters,
// values empty or exactly as numberText writes them in `mark`, the
// convention the reader was given, as is an "other" reading; units of at
// most 32 characters; what the file said, at most 120 characters, only on a
// row that asks) with "rowsLeftOut", or "lines" (bounded). Labels, units,
// what the file said and lines are kept as plainEvidenceText makes them, so no control
// or bidirectional character reaches the app. Anything else throws
// ReaderFailed(damaged): a reader that answers so is not trusted further.
ReaderAnswer decodeReaderAnswer(std::string_view text, metric_number::DecimalMark mark);

// A screen image as the reader takes it on its standard input: "BVRGB",
// three zero bytes, width and height as 32-bit little-endian numbers, then
// the pixels. decodeScreenPixels throws ReaderFailed(imageDamaged) for any
// other form and ReaderFailed(imageTooLarge) past the pixel limit.
std::string encodeScreenPixels(const RGBImage& image);
RGBImage decodeScreenPixels(std::string_view bytes);

}  // namespace bv
