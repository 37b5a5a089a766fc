#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace bv {

// Why the reader program could not read a file. It answers with the code
// alone; the words are the app's, so nothing the file holds reaches a status
// line through them.
enum class ReaderFailure {
  notText,
  notTextFile,
  // UTF-16 or UTF-32 without a byte-order mark whose byte order the text
  // does not tell.
  unmarkedUTF16,
  unmarkedUTF32,
  notPDF,
  locked,
  imageFormat,
  imageTooLarge,
  imageDamaged,
  noRecognition,
  recognitionFailed,
  tooLarge,
  tooMuchMemory,
  tooLong,
  damaged,
};

inline constexpr std::pair<std::string_view, ReaderFailure> kReaderFailureCodes[] = {
    {"notText", ReaderFailure::notText},
    {"notTextFile", ReaderFailure::notTextFile},
    {"unmarkedUTF16", ReaderFailure::unmarkedUTF16},
    {"unmarkedUTF32", ReaderFailure::unmarkedUTF32},
    {"notPDF", ReaderFailure::notPDF},
    {"locked", ReaderFailure::locked},
    {"imageFormat", ReaderFailure::imageFormat},
    {"imageTooLarge", ReaderFailure::imageTooLarge},
    {"imageDamaged", ReaderFailure::imageDamaged},
    {"noRecognition", ReaderFailure::noRecognition},
    {"recognitionFailed", ReaderFailure::recognitionFailed},
    {"tooLarge", ReaderFailure::tooLarge},
    {"tooMuchMemory", ReaderFailure::tooMuchMemory},
    {"tooLong", ReaderFailure::tooLong},
    {"damaged", ReaderFailure::damaged},
};

// The reason as a status line ends: "Couldn't read x.pdf: <reason>".
// `tooLarge` names no size here; the app, which knows the cap, says it.
std::string readerFailureText(ReaderFailure failure);

// Thrown by the decoders; the reader program answers with its code.
class ReaderFailed : public std::runtime_error {
 public:
  explicit ReaderFailed(ReaderFailure failure) : std::runtime_error(readerFailureText(failure)), failure_(failure) {}
  ReaderFailure failure() const noexcept { return failure_; }

 private:
  ReaderFailure failure_;
};

}  // namespace bv
