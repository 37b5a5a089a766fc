// PDF documents: the text of their first pages, a row for every line with a
// number, read by the one table reader (a heading's scale holds for the rows
// below it).
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator counts its own bytes (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "core/log/log.h"
#include "core/text/graphemes.h"
#include "core/text/utf8.h"
#include "evidence/evidence_file_kinds.h"
#include "evidence/reader_exit.h"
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

// The bytes the process holds in allocations.
std::size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// poppler keeps every glyph of a page until the page's text is done, and
// its text cannot be stopped early: a page that draws millions of glyphs
// from a few kilobytes (a loop of text operators, a form drawn again and
// again) would take the whole memory limit, and seconds, before that limit
// ended the reader. This ends it as too much memory as soon as one page's
// text has taken more than any page within the character limit needs.
class PageMemoryWatch {
 public:
  // A page of 200000 glyphs takes about 20 MB (bench/pdf_glyph_bench).
  static constexpr std::size_t kPageBytes = std::size_t{128} << 20;

  PageMemoryWatch()
      : watcher_([this](std::stop_token stop) {
          while (!stop.stop_requested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const std::size_t from = pageStart_.load();
            if (from != kNoPage && heapInUse() > from + kPageBytes) {
              ::_exit(static_cast<int>(ReaderExit::outOfMemory));
            }
          }
        }) {}
  void pageBegins() { pageStart_ = heapInUse(); }
  void pageEnds() { pageStart_ = kNoPage; }

 private:
  static constexpr std::size_t kNoPage = SIZE_MAX;
  std::atomic<std::size_t> pageStart_{kNoPage};
  std::jthread watcher_;
};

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
  PageMemoryWatch watch;
  for (int index = 0; index < pages; ++index) {
    std::unique_ptr<poppler::page> page(document->create_page(index));
    if (!page) continue;
    watch.pageBegins();
    const poppler::ustring pageText = page->text();
    watch.pageEnds();
    const auto utf8 = pageText.to_utf8();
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
