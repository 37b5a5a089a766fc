#include "drawn_fixtures.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace bv::test {

namespace {

void drawLines(cairo_t* cr, const std::vector<std::string>& lines, int pixels) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  // A font map of its own, released with the drawing: pango's shared one
  // lives to the end of the process and would read as a leak.
  PangoFontMap* fonts = pango_cairo_font_map_new();
  PangoContext* context = pango_font_map_create_context(fonts);
  pango_cairo_update_context(cr, context);
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
  pango_font_description_set_absolute_size(font, pixels * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  double y = pixels;
  for (const auto& line : lines) {
    pango_layout_set_text(layout, line.c_str(), -1);
    cairo_move_to(cr, pixels, y);
    pango_cairo_show_layout(cr, layout);
    y += pixels * 1.8;
  }
  pango_font_description_free(font);
  g_object_unref(layout);
  g_object_unref(context);
  g_object_unref(fonts);
}

std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string bigEndian(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string chunk(const std::string& type, const std::string& data) {
  return bigEndian(static_cast<std::uint32_t>(data.size())) + type + data + bigEndian(crc32(type + data));
}

}  // namespace

void writeTextPNG(const std::filesystem::path& file, const std::vector<std::string>& lines, int pixels) {
  const int width = pixels * 30;
  const int height = static_cast<int>(pixels * (2 + 1.8 * lines.size()));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  drawLines(cr, lines, pixels);
  cairo_destroy(cr);
  const auto status = cairo_surface_write_to_png(surface, file.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot write the test image");
}

void writeTextPDF(const std::filesystem::path& file, const std::vector<std::vector<std::string>>& pages, int points) {
  cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 595, 842);
  cairo_t* cr = cairo_create(surface);
  for (const auto& lines : pages) {
    std::size_t longest = 0;
    for (const auto& line : lines) longest = std::max(longest, line.size());
    cairo_pdf_surface_set_size(surface, std::max(595.0, points * (3.0 + longest)),
                               std::max(842.0, points * (3 + 1.8 * lines.size())));
    drawLines(cr, lines, points);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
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

void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

}  // namespace bv::test
