// PDF documents: the text of their first pages, a row for every line with a
// number.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <memory>
#include <mutex>

#include "core/log/log.h"
#include "core/text/graphemes.h"
#include "core/text/utf8.h"
#include "evidence/evidence_file_kinds.h"
#include "evidence/reader_failure.h"
#include "evidence/readers/format_decoder.h"
#include "evidence/text_lines.h"

namespace bv {

namespace {

// poppler's own complaints go to the debug log, never with document text.
void quietPoppler() {
  static std::once_flag once;
  std::call_once(once, [] {
    poppler::set_debug_error_function(
        [](const std::string& message, void*) {
          if (log::debugWanted(log::domain::evidence)) log::debug(log::domain::evidence, "poppler: " + message);
        },
        nullptr);
  });
}

// The text lines of a document, page by page: at most the first 50 pages
// and 200000 characters (a page that would pass the total is left out, and
// so is everything after it). Throws ReaderFailed when the document cannot
// be opened or is locked.
std::vector<std::string> pdfLines(std::string_view bytes) {
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) throw ReaderFailed(ReaderFailure::tooLarge);
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!document) throw ReaderFailed(ReaderFailure::notPDF);
  if (document->is_locked()) throw ReaderFailed(ReaderFailure::locked);
  std::vector<std::string> lines;
  std::size_t characters = 0;
  const int pages = std::min(document->pages(), kMaxPdfPages);
  for (int index = 0; index < pages; ++index) {
    std::unique_ptr<poppler::page> page(document->create_page(index));
    if (!page) continue;
    const auto utf8 = page->text().to_utf8();
    const std::string text = text::toValidUTF8(std::string_view(utf8.data(), utf8.size()));
    if (text.empty()) continue;
    const std::size_t count = text::graphemeCount(text);
    if (characters + count > kMaxPdfCharacters) break;
    characters += count;
    for (auto& line : splitLines(text)) lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

template <>
FormatDecoder decoderFor<"pdf">(const DecoderSetup& setup) {
  // Before the reader gives up its file access.
  quietPoppler();
  return [mark = setup.mark](std::string_view bytes) {
    return rowsAnswer(LocalEvidenceParser::parseLines(pdfLines(bytes), mark, kUnstamped, {}));
  };
}

}  // namespace bv
