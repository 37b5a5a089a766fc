/*
 * Makes the files and images the evidence reader tests feed in: PNGs and PDFs of known text drawn
 * with cairo and pango, a screen image copied out of a cairo surface into RGB bytes, and PNG and
 * PDF byte strings built by hand where a test needs a header or structure no renderer writes.
 * Every drawing goes through drawLines, which lays lines out one em down and 1.8 ems apart, so the
 * image heights below use that factor plus two ems of margin. The hand-built PNGs share chunk,
 * which frames data with bigEndian lengths and a crc32. Each function makes and frees its own
 * surfaces, so calls need no order.
 */
#include "drawn_fixtures.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace bv::test {

namespace {

// Each line's top-left sits `left` ems from the edge, starting one em down and stepping 1.8 ems;
// at 28 pixels the tops fall at 28, 78.4 and 128.8. `ink` is one grey level for all three
// channels.
void drawLines(cairo_t* cr, const std::vector<std::string>& lines, int pixels, double left = 1, double ink = 0) {
  cairo_set_source_rgb(cr, ink, ink, ink);
  // A font map of its own, released with the drawing: pango's shared one
  // lives to the end of the process and would read as a leak.
  PangoFontMap* fonts = pango_cairo_font_map_new();
  PangoContext* context = pango_font_map_create_context(fonts);
  pango_cairo_update_context(cr, context);
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
  // Pango sizes are in its fixed-point units, so the pixel size is scaled by PANGO_SCALE.
  pango_font_description_set_absolute_size(font, pixels * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  double y = pixels;
  for (const auto& line : lines) {
    pango_layout_set_text(layout, line.c_str(), -1);
    cairo_move_to(cr, pixels * left, y);
    pango_cairo_show_layout(cr, layout);
    y += pixels * 1.8;
  }
  pango_font_description_free(font);
  g_object_unref(layout);
  g_object_unref(context);
  g_object_unref(fonts);
}

// Bitwise CRC-32 as PNG chunks carry it, starting from all ones and inverted at the end.
std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in only on a set bit, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Most significant byte first; each cast keeps the low byte of its shift.
std::string bigEndian(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// Length, type, data, then a CRC over type and data but not the length.
std::string chunk(const std::string& type, const std::string& data) {
  return bigEndian(static_cast<std::uint32_t>(data.size())) + type + data + bigEndian(crc32(type + data));
}

}  // namespace

void writeTextPNG(const std::filesystem::path& file, const std::vector<std::string>& lines, int pixels) {
  // With the default 28 pixels and three lines: 840 wide and 28 × (2 + 5.4) = 207.2, truncated to
  // 207 high. A new image surface starts zeroed, so the white paint comes first.
  const int width = pixels * 30;
  const int height = static_cast<int>(pixels * (2 + 1.8 * lines.size()));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  drawLines(cr, lines, pixels);
  cairo_destroy(cr);
  // cairo reports a failed write only in its status, so it becomes an exception once the surface
  // is freed.
  const auto status = cairo_surface_write_to_png(surface, file.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot write the test image");
}

void writeColumnsPNG(const std::filesystem::path& file, const std::vector<std::string>& left,
                     const std::vector<std::string>& right, double offset, int pixels) {
  // The right column starts at `offset` ems and gets 14 more for its text; the height follows the
  // longer column.
  const int width = static_cast<int>(pixels * (offset + 14));
  const int height = static_cast<int>(pixels * (2 + 1.8 * static_cast<double>(std::max(left.size(), right.size()))));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  drawLines(cr, left, pixels);
  // Both columns start from the same y on one surface, so the n-th lines of each share a height.
  drawLines(cr, right, pixels, offset);
  cairo_destroy(cr);
  const auto status = cairo_surface_write_to_png(surface, file.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot write the test image");
}

RGBImage drawScreen(const std::vector<std::string>& window, double ink, const std::vector<std::string>& terminal,
                    int pixels) {
  constexpr double kWindowEms = 16;
  // With a terminal the image is two 16-em panes: at 16 pixels, three window lines and two
  // terminal lines give 512 by 16 × 7.4 = 118 pixels, the dark pane from x 256 and its text at 17
  // ems, 272 pixels.
  const int width = static_cast<int>(pixels * kWindowEms * (terminal.empty() ? 1 : 2));
  const int height =
      static_cast<int>(pixels * (2 + 1.8 * static_cast<double>(std::max(window.size(), terminal.size()))));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  drawLines(cr, window, pixels, 1, ink);
  if (!terminal.empty()) {
    cairo_set_source_rgb(cr, 0.05, 0.05, 0.05);
    cairo_rectangle(cr, pixels * kWindowEms, 0, width, height);
    cairo_fill(cr);
    drawLines(cr, terminal, pixels, kWindowEms + 1, 0.85);
  }
  cairo_destroy(cr);
  // Pending drawing must be in the surface's memory before it is read directly.
  cairo_surface_flush(surface);
  RGBImage image{width, height, {}};
  image.rgb.reserve(static_cast<std::size_t>(width) * height * 3);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    // Rows are addressed by stride, which can exceed width × 4. RGB24 keeps each pixel as a native
    // 32-bit word with red, green and blue at bits 16, 8 and 0, so shifting gives R, G, B on
    // either byte order.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      for (const int shift : {16, 8, 0}) image.rgb.push_back(static_cast<std::uint8_t>(row[x] >> shift));
    }
  }
  cairo_surface_destroy(surface);
  return image;
}

void writeTextPDF(const std::filesystem::path& file, const std::vector<std::vector<std::string>>& pages, int points) {
  // The size given here is replaced before each page is drawn.
  cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 595, 842);
  cairo_t* cr = cairo_create(surface);
  for (const auto& lines : pages) {
    std::size_t longest = 0;
    for (const auto& line : lines) longest = std::max(longest, line.size());
    // Pages never shrink below 595 by 842 points; 1100 lines of 192 bytes at 6 points give 6 × 195
    // = 1170 wide and 6 × (3 + 1980) = 11898 high. Width counts bytes, not glyphs.
    cairo_pdf_surface_set_size(surface, std::max(595.0, points * (3.0 + longest)),
                               std::max(842.0, points * (3 + 1.8 * lines.size())));
    drawLines(cr, lines, points);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // A PDF write error can show only once the surface is finished, so the status is read after
  // finish and before destroy.
  cairo_surface_finish(surface);
  const auto status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot write the test document");
}

std::string pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
  const std::string header = bigEndian(width) + bigEndian(height) + std::string("\x08\x02\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
         chunk("IDAT", std::string("\x78\x9c\x03\x00", 4)) + chunk("IEND", "");
}

std::string pngWithRows(std::uint32_t width, std::uint32_t height, std::uint32_t rows) {
  // One bit a pixel, gray: each row a filter byte and the pixels' bits.
  const std::string header = bigEndian(width) + bigEndian(height) + std::string("\x01\x00\x00\x00\x00", 5);
  // One filter byte per row plus one bit a pixel rounded up to whole bytes: width 60000 and 2000
  // rows make 7501 × 2000 = 15,002,000 zero bytes, which compress to a small IDAT.
  const std::string pixels(static_cast<std::size_t>(rows) * (1 + (width + 7) / 8), '\0');
  // compressBound is zlib's upper bound for the output, so compress2 has room; it writes back the
  // bytes used into size, which trims packed.
  std::string packed(compressBound(pixels.size()), '\0');
  uLongf size = packed.size();
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(pixels.data()),
                pixels.size(), 9) != Z_OK) {
    throw std::runtime_error("the rows could not be compressed");
  }
  packed.resize(size);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
}

void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
  // The temporary stream is flushed and closed at the end of the statement; a failed write is not
  // reported.
  std::ofstream(file, std::ios::binary) << bytes;
}

}  // namespace bv::test

namespace bv::test {

void writeNoisePNG(const std::filesystem::path& file, int width, int height) {
  // A1 packs one bit a pixel into rows of `stride` bytes.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A1, width, height);
  // cairo needs a flush before its data is written directly and mark_dirty afterwards, or it may
  // draw from stale state.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // A fixed seed gives the same noise every run; each step keeps the state's top byte, and the row
  // padding is filled too.
  std::uint32_t state = 12345;
  for (int i = 0; i < stride * height; ++i) {
    state = state * 1664525u + 1013904223u;
    data[i] = static_cast<unsigned char>(state >> 24);
  }
  cairo_surface_mark_dirty(surface);
  const auto status = cairo_surface_write_to_png(surface, file.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("the noise image could not be written");
}

void writeBlankPNG(const std::filesystem::path& file, int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  const auto status = cairo_surface_write_to_png(surface, file.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("the blank image could not be written");
}

// Length is the content's byte count; the newline before endstream is not counted. Catalog 1
// points to pages 2, page 3 to stream 4 and to font 5 as /F1; extra objects numbered 1 to 5 would
// repeat these.
std::string handWrittenPDF(const std::string& content, const std::string& extraObjects) {
  return "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
         "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
         "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R"
         "/Resources<</Font<</F1 5 0 R>>>>>>endobj\n"
         "4 0 obj<</Length " +
         std::to_string(content.size()) + ">>stream\n" + content +
         "\nendstream endobj\n"
         "5 0 obj<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>endobj\n" +
         extraObjects + "trailer<</Root 1 0 R>>\n%%EOF\n";
}

}  // namespace bv::test
