#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace bv::test {

// Files the evidence tests draw themselves, with cairo and pango, so the
// readers meet real PNG and PDF files of known text.

// Black text lines on white, at `pixels` per em.
void writeTextPNG(const std::filesystem::path& file, const std::vector<std::string>& lines, int pixels = 28);

// One page per entry, each with its lines, on a page as large as they need.
void writeTextPDF(const std::filesystem::path& file, const std::vector<std::vector<std::string>>& pages,
                  int points = 12);

// A well-formed PNG whose header claims width × height pixels, with almost
// no data behind it: what a decompression bomb shows before decoding.
std::string pngHeaderOnly(std::uint32_t width, std::uint32_t height);

void writeBytes(const std::filesystem::path& file, const std::string& bytes);

}  // namespace bv::test
