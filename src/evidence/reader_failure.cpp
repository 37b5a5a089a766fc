/*
 * Maps each ReaderFailure to the reason that ends a "Couldn't read x: <reason>" status line. It
 * does so by a linear search of a fixed table. ReaderFailed takes its exception message from it.
 * The words come only from this table, never from the file that was read. Each reason names what
 * to do when the user can do something, such as saving the file again as UTF-8.
 */
#include "evidence/reader_failure.h"

namespace bv {

std::string readerFailureText(ReaderFailure failure) {
  // Each text is written to follow "Couldn't read x.pdf: ", so it starts in lower case and has no
  // closing period.
  static constexpr std::pair<ReaderFailure, std::string_view> kTexts[] = {
      {ReaderFailure::notText,
       "its text is neither UTF-8 nor Windows-1252. Save it as CSV UTF-8 in your spreadsheet program (or as "
       "UTF-8 in your text editor) and hand it in again"},
      {ReaderFailure::notTextFile,
       "it is not a text file. Save it as CSV UTF-8 in your spreadsheet program and hand it in again"},
      {ReaderFailure::unmarkedUTF16,
       "its text looks like UTF-16 without a byte-order mark, whose byte order it does not show. Save it as UTF-8 "
       "or with a byte-order mark and hand it in again"},
      {ReaderFailure::unmarkedUTF32,
       "its text looks like UTF-32 without a byte-order mark, whose byte order it does not show. Save it as UTF-8 "
       "or with a byte-order mark and hand it in again"},
      {ReaderFailure::notPDF, "it is not a PDF document that can be opened"},
      {ReaderFailure::locked, "the document is protected by a password"},
      {ReaderFailure::imageFormat, "this image format is not supported on this computer"},
      {ReaderFailure::imageTooLarge, "the image is larger than 40 megapixels, the most this app reads"},
      {ReaderFailure::imageDamaged, "the image could not be decoded"},
      {ReaderFailure::noRecognition, "text recognition is not available (install the tesseract-ocr-eng package)"},
      {ReaderFailure::recognitionFailed, "text recognition failed on this image"},
      {ReaderFailure::tooLarge, "it is larger than this kind of file may be"},
      {ReaderFailure::tooMuchMemory, "it took too much memory"},
      {ReaderFailure::tooLong, "it took too long"},
      {ReaderFailure::damaged, "it is damaged"},
  };
  // Returns the first match, and each ReaderFailure appears once in the table.
  for (const auto& [f, text] : kTexts) {
    if (f == failure) return std::string(text);
  }
  // A value not in the table, such as an integer cast to ReaderFailure, reads as damaged.
  return "it is damaged";
}

}  // namespace bv
