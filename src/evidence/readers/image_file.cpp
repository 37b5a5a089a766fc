#include "evidence/readers/image_file.h"

#include <array>
#include <utility>

#include "evidence/evidence_file_kinds.h"
#include "evidence/reader_failure.h"
#include "evidence/readers/pixbuf_image.h"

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

}  // namespace

ImageDecoder ImageDecoder::forHeader(std::string_view firstBytes) {
  const char* format = formatOf(firstBytes);
  if (!format) throw ReaderFailed(ReaderFailure::imageFormat);
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(format, &error);
  g_clear_error(&error);
  if (!loader) throw ReaderFailed(ReaderFailure::imageFormat);
  return ImageDecoder(loader);
}

RGBImage ImageDecoder::decode(std::string_view bytes) {
  SizeGuard guard;
  g_signal_connect(loader_.get(), "size-prepared", G_CALLBACK(onSizePrepared), &guard);
  GError* error = nullptr;
  bool written = true;
  for (std::size_t at = 0; written && !guard.tooLarge && at < bytes.size(); at += kChunkBytes) {
    const std::string_view chunk = bytes.substr(at, kChunkBytes);
    written =
        gdk_pixbuf_loader_write(loader_.get(), reinterpret_cast<const guchar*>(chunk.data()), chunk.size(), &error);
  }
  bool outOfMemory = error && error->domain == GDK_PIXBUF_ERROR && error->code == GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY;
  g_clear_error(&error);
  // Closed once, whatever the write did: a loader must not go unclosed.
  written = gdk_pixbuf_loader_close(loader_.get(), &error) && written;
  outOfMemory = outOfMemory ||
                (error && error->domain == GDK_PIXBUF_ERROR && error->code == GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
  g_clear_error(&error);
  if (guard.tooLarge) throw ReaderFailed(ReaderFailure::imageTooLarge);
  if (outOfMemory) throw ReaderFailed(ReaderFailure::tooMuchMemory);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader_.get());
  if (!written || !pixbuf) throw ReaderFailed(ReaderFailure::imageDamaged);
  return rgbImageFromPixbuf(pixbuf);
}

}  // namespace bv
