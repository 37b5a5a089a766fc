#include "app/settings/views/async_image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <giomm/file.h>

#include <memory>
#include <string>

#include "core/log/log.h"

namespace bv {

namespace {

struct Load {
  std::filesystem::path file;
  Glib::RefPtr<Gio::Cancellable> cancellable;
  std::function<void(Glib::RefPtr<Gdk::Pixbuf>)> done;
};

// Ends a load: nothing when cancelled, else `done` with the image or nothing.
void finish(std::unique_ptr<Load> load, Glib::RefPtr<Gdk::Pixbuf> image, const Glib::Error* error) {
  if (error) {
    if (error->matches(G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
    log::warning(log::domain::settings, "the image " + load->file.filename().string() + " cannot be read (" +
                                            error->what().raw() + "); it is left out");
  }
  if (load->cancellable->is_cancelled()) return;
  load->done(std::move(image));
}

void imageRead(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Load> load(static_cast<Load*>(data));
  GError* failure = nullptr;
  auto image = Glib::wrap(gdk_pixbuf_new_from_stream_finish(result, &failure));
  if (!failure) return finish(std::move(load), std::move(image), nullptr);
  const Glib::Error error(failure);
  finish(std::move(load), {}, &error);
}

}  // namespace

void loadImageAsync(const std::filesystem::path& file, const Glib::RefPtr<Gio::Cancellable>& cancellable,
                    std::function<void(Glib::RefPtr<Gdk::Pixbuf>)> done) {
  auto gfile = Gio::File::create_for_path(file.string());
  auto* load = new Load{file, cancellable, std::move(done)};
  // GIO calls back once, also when cancelled: each step takes the load over.
  gfile->read_async(
      [gfile, load](Glib::RefPtr<Gio::AsyncResult>& result) {
        std::unique_ptr<Load> owned(load);
        Glib::RefPtr<Gio::FileInputStream> stream;
        try {
          stream = gfile->read_finish(result);
        } catch (const Glib::Error& error) {
          return finish(std::move(owned), {}, &error);
        }
        // gdkmm has no asynchronous stream read: the decoding runs in GIO's pool.
        GCancellable* cancellable = owned->cancellable->gobj();
        gdk_pixbuf_new_from_stream_async(G_INPUT_STREAM(stream->gobj()), cancellable, imageRead, owned.release());
      },
      cancellable);
}

}  // namespace bv
