#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bv {

// The text lines of a PDF document held in memory, page by page: at most the
// first 50 pages and 200000 characters (a page that would pass the total is
// left out, and so is everything after it). Throws ReaderFailed when the
// document cannot be opened or is locked.
std::vector<std::string> pdfLines(std::string_view bytes);

// Sets up poppler (its log) before the reader gives up its file access.
void preparePdfText();

}  // namespace bv
