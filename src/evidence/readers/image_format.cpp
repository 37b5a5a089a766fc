// Raster images (PNG, JPEG, TIFF, GIF, WebP, BMP, and HEIF where a loader is
// installed): the first image decoded, its text recognised, a row for every
// line with a number. The format is told by the file's first bytes, never by
// its name, and its loader is made up front, so decoding needs no file
// access. SVG, XPM and the like are refused: a dashboard capture does not
// come in them, and their loaders read far more.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>
#include <memory>
#include <utility>

#include "evidence/evidence_file_kinds.h"
#include "evidence/reader_failure.h"
#include "evidence/readers/format_decoder.h"
#include "evidence/readers/pixbuf_image.h"
#include "evidence/readers/text_recognition.h"

namespace bv {

namespace {

struct Signature {
  std::size_t offset;
  std::string_view bytes;
  const char* format;  // gdk-pixbuf's name of the loader
};

constexpr std::array<Signature, 12> kSignatures = {{
    {0, "\x89PNG\r\n\x1A\n", "png"},
    {0, "\xFF\xD8\xFF", "jpeg"},
    {0, "GIF87a", "gif"},
    {0, "GIF89a", "gif"},
    {0, std::string_view("II*\0", 4), "tiff"},
    {0, std::string_view("MM\0*", 4), "tiff"},
    {8, "WEBP", "webp"},
    {0, "BM", "bmp"},
    {4, "ftypheic", "heif"},
    {4, "ftypheix", "heif"},
    {4, "ftypmif1", "heif"},
    {4, "ftypheif", "heif"},
}};

const char* formatOf(std::string_view head) {
  for (const auto& signature : kSignatures) {
    if (head.size() >= signature.offset && head.substr(signature.offset).starts_with(signature.bytes)) {
      // WebP is a RIFF file.
      if (std::string_view(signature.format) == "webp" && !head.starts_with("RIFF")) continue;
      return signature.format;
    }
  }
  return nullptr;
}

// The bytes are handed to the loader this many at a time, so that it tells
// the size its header declares before it is given the pixels.
constexpr std::size_t kChunkBytes = 64 * 1024;

struct SizeGuard {
  bool tooLarge = false;
};

// A size of 0 by 0 is the loaders' way of being told not to decode: they
// end with an error before they make a buffer for the pixels.
void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  if (width <= 0 || height <= 0 ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxImagePixels) {
    static_cast<SizeGuard*>(data)->tooLarge = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

struct LoaderUnref {
  void operator()(GdkPixbufLoader* loader) const { g_object_unref(loader); }
};
using LoaderPtr = std::unique_ptr<GdkPixbufLoader, LoaderUnref>;

// The loader for the format the first bytes show; ReaderFailed(imageFormat)
// for any other.
LoaderPtr loaderForHeader(std::string_view firstBytes) {
  const char* format = formatOf(firstBytes);
  if (!format) throw ReaderFailed(ReaderFailure::imageFormat);
  GError* error = nullptr;
  LoaderPtr loader(gdk_pixbuf_loader_new_with_type(format, &error));
  g_clear_error(&error);
  if (!loader) throw ReaderFailed(ReaderFailure::imageFormat);
  return loader;
}

// The image; more than the pixel limit is refused once its header is read,
// before any pixel is decoded.
RGBImage decodeImage(GdkPixbufLoader* loader, std::string_view bytes) {
  SizeGuard guard;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &guard);
  GError* error = nullptr;
  bool written = true;
  for (std::size_t at = 0; written && !guard.tooLarge && at < bytes.size(); at += kChunkBytes) {
    const std::string_view chunk = bytes.substr(at, kChunkBytes);
    written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(chunk.data()), chunk.size(), &error);
  }
  bool outOfMemory = error && error->domain == GDK_PIXBUF_ERROR && error->code == GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
  g_clear_error(&error);
  // Closed once, whatever the write did: a loader must not go unclosed.
  written = gdk_pixbuf_loader_close(loader, &error) && written;
  outOfMemory = outOfMemory ||
                (error && error->domain == GDK_PIXBUF_ERROR && error->code == GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
  g_clear_error(&error);
  if (guard.tooLarge) throw ReaderFailed(ReaderFailure::imageTooLarge);
  if (outOfMemory) throw ReaderFailed(ReaderFailure::tooMuchMemory);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (!written || !pixbuf) throw ReaderFailed(ReaderFailure::imageDamaged);
  return rgbImageFromPixbuf(pixbuf);
}

}  // namespace

template <>
FormatDecoder decoderFor<"image">(const DecoderSetup& setup) {
  auto recognizer = std::make_shared<TextRecognizer>();
  std::shared_ptr<GdkPixbufLoader> loader = loaderForHeader(setup.firstBytes);
  return [loader, recognizer, mark = setup.mark](std::string_view bytes) {
    return rowsAnswer(
        LocalEvidenceParser::parseLines(recognizer->lines(decodeImage(loader.get(), bytes)), mark, kUnstamped, {}));
  };
}

// A screenshot the desktop wrote as a picture file (the Screenshot portal's):
// its text lines, as a screen image's.
template <>
FormatDecoder decoderFor<"screenshot">(const DecoderSetup& setup) {
  auto recognizer = std::make_shared<TextRecognizer>();
  std::shared_ptr<GdkPixbufLoader> loader = loaderForHeader(setup.firstBytes);
  return [loader, recognizer](std::string_view bytes) {
    return linesAnswer(recognizer->lines(decodeImage(loader.get(), bytes)));
  };
}

}  // namespace bv
