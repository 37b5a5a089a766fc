#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "evidence/rgb_image.h"

namespace bv::test {

// Files the evidence tests draw themselves, with cairo and pango, so the
// readers meet real PNG and PDF files of known text.

// Black text lines on white, at `pixels` per em.
void writeTextPNG(const std::filesystem::path& file, const std::vector<std::string>& lines, int pixels = 28);

// Two columns of lines side by side, each pair at the same height, as two
// windows tiled next to each other show them; the right one starts at
// `offset` ems.
void writeColumnsPNG(const std::filesystem::path& file, const std::vector<std::string>& left,
                     const std::vector<std::string>& right, double offset = 12, int pixels = 28);

// A screen as a capture holds it: a light window whose lines are drawn in
// grey `ink` (0 black, 1 white) on white and, when there are terminal
// lines, a black terminal beside it that shows them in light grey.
RGBImage drawScreen(const std::vector<std::string>& window, double ink, const std::vector<std::string>& terminal,
                    int pixels = 16);

// One page per entry, each with its lines, on a page as large as they need.
void writeTextPDF(const std::filesystem::path& file, const std::vector<std::vector<std::string>>& pages,
                  int points = 12);

// A well-formed PNG whose header claims width × height pixels, with almost
// no data behind it: what a decompression bomb shows before decoding.
std::string pngHeaderOnly(std::uint32_t width, std::uint32_t height);
// A black and white PNG whose header claims width × height pixels, with its
// first `rows` rows behind it (white, so a small file).
std::string pngWithRows(std::uint32_t width, std::uint32_t height, std::uint32_t rows);

// Random black and white pixels: costly for text recognition.
void writeNoisePNG(const std::filesystem::path& file, int width, int height);
// A white image: a small file that decodes to width × height pixels.
void writeBlankPNG(const std::filesystem::path& file, int width, int height);

// A one-page PDF written by hand, with the page's content stream as given
// and further objects before the trailer (poppler rebuilds the missing
// cross-reference table). The page has the font /F1.
std::string handWrittenPDF(const std::string& content, const std::string& extraObjects = "");

void writeBytes(const std::filesystem::path& file, const std::string& bytes);

}  // namespace bv::test
