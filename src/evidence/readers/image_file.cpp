#include "evidence/readers/image_file.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>
#include <memory>
#include <string_view>

#include "evidence/evidence_file_kinds.h"
#include "evidence/local_file_error.h"
#include "evidence/readers/bounded_file.h"
#include "evidence/readers/pixbuf_image.h"

namespace bv {

namespace {

// gdk-pixbuf's names of the formats taken; SVG, XPM and the like are not
// images a dashboard capture comes in, and their loaders read far more.
constexpr std::array<std::string_view, 7> kFormats = {"png", "jpeg", "tiff", "gif", "webp", "bmp", "heif"};

struct LoaderDeleter {
  void operator()(GdkPixbufLoader* loader) const { g_object_unref(loader); }
};

struct SizeGuard {
  bool tooLarge = false;
};

void onSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  // A second guard: the file may have changed since its header was read.
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxImagePixels) {
    static_cast<SizeGuard*>(data)->tooLarge = true;
    gdk_pixbuf_loader_set_size(loader, 1, 1);
  }
}

}  // namespace

RGBImage readImageFile(const std::filesystem::path& file, const std::string& name) {
  int width = 0;
  int height = 0;
  GdkPixbufFormat* format = gdk_pixbuf_get_file_info(file.c_str(), &width, &height);
  if (!format) throw LocalFileError::unreadable(name, "this image format is not supported on this computer");
  std::unique_ptr<gchar, decltype(&g_free)> formatName(gdk_pixbuf_format_get_name(format), &g_free);
  bool known = false;
  for (auto candidate : kFormats) known = known || candidate == formatName.get();
  if (!known) throw LocalFileError::unreadable(name, "this image format is not supported on this computer");
  if (width <= 0 || height <= 0 ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxImagePixels) {
    throw LocalFileError::unreadable(name, "the image is larger than " + std::to_string(kMaxImagePixels / 1000000) +
                                               " megapixels, the most this app reads");
  }
  const std::string bytes = readBoundedFile(file, name, kMaxImageBytes);

  GError* error = nullptr;
  std::unique_ptr<GdkPixbufLoader, LoaderDeleter> loader(gdk_pixbuf_loader_new_with_type(formatName.get(), &error));
  if (!loader) {
    g_clear_error(&error);
    throw LocalFileError::unreadable(name, "this image format is not supported on this computer");
  }
  SizeGuard guard;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(onSizePrepared), &guard);
  bool written =
      gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
  g_clear_error(&error);
  // Closed once, whatever the write did: a loader must not go unclosed.
  written = gdk_pixbuf_loader_close(loader.get(), &error) && written;
  g_clear_error(&error);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (guard.tooLarge) throw LocalFileError::unreadable(name, "the image is larger than the app reads");
  if (!written || !pixbuf) throw LocalFileError::unreadable(name, "the image could not be decoded");
  return rgbImageFromPixbuf(pixbuf);
}

}  // namespace bv
