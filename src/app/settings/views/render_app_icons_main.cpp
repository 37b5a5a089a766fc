// Renders the app icon artwork (one SVG per variant) into the PNG files the
// app and its desktop file installer use:
//   <out>/<id>.png                          256 pixels, the app's windows and picker
//   <out>/hicolor/<n>x<n>/<id>.png          the sizes a desktop's icon theme wants
//   render-app-icons <svg-folder> <out-folder> <id>...
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

bool render(const std::filesystem::path& svg, int size, const std::filesystem::path& png) {
  GError* error = nullptr;
  GdkPixbuf* image = gdk_pixbuf_new_from_file_at_size(svg.c_str(), size, size, &error);
  if (!image) {
    std::fprintf(stderr, "render-app-icons: %s: %s\n", svg.c_str(), error->message);
    g_error_free(error);
    return false;
  }
  std::filesystem::create_directories(png.parent_path());
  const bool saved = gdk_pixbuf_save(image, png.c_str(), "png", &error, nullptr);
  g_object_unref(image);
  if (!saved) {
    std::fprintf(stderr, "render-app-icons: %s: %s\n", png.c_str(), error->message);
    g_error_free(error);
  }
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: render-app-icons <svg-folder> <out-folder> <id>...\n");
    return 2;
  }
  const std::filesystem::path sources = argv[1];
  const std::filesystem::path out = argv[2];
  for (int i = 3; i < argc; ++i) {
    const std::string id = argv[i];
    const auto svg = sources / (id + ".svg");
    if (!render(svg, 256, out / (id + ".png"))) return 1;
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
      const std::string folder = std::to_string(size) + "x" + std::to_string(size);
      if (!render(svg, size, out / "hicolor" / folder / (id + ".png"))) return 1;
    }
  }
  return 0;
}
