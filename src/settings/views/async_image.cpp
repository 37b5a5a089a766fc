/*
 * Loads an image file without blocking the caller: the file is opened asynchronously and then
 * decoded from its stream asynchronously. A heap-allocated Load carries the path, a referenced
 * cancellable and the callback through both GIO callbacks. finish takes ownership of the Load and
 * frees it on every path. It calls done only when the load was not cancelled, passing an empty
 * pointer when reading failed.
 */
#include "settings/views/async_image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <string>

#include "core/log/log.h"

namespace bv {

namespace {

struct Load {
  std::filesystem::path file;
  GCancellable* cancellable;
  std::function<void(Glib::RefPtr<Gdk::Pixbuf>)> done;
  ~Load() { g_object_unref(cancellable); }
};

// Ends a load: nothing when cancelled, else `done` with the image or nothing.
void finish(Load* raw, GdkPixbuf* pixbuf, GError* error) {
  // The Load is freed when finish returns, whichever branch it takes.
  std::unique_ptr<Load> load(raw);
  if (error) {
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (!cancelled) {
      log::warning(log::domain::settings, "the image " + load->file.filename().string() + " cannot be read (" +
                                              error->message + "); it is left out");
    }
    g_error_free(error);
    if (cancelled) return;
  }
  // A cancel that comes after decoding succeeded still suppresses done, and the decoded pixbuf is
  // released here.
  if (g_cancellable_is_cancelled(load->cancellable)) {
    if (pixbuf) g_object_unref(pixbuf);
    return;
  }
  // Glib::wrap takes over the reference the decoder returned.
  load->done(pixbuf ? Glib::wrap(pixbuf) : Glib::RefPtr<Gdk::Pixbuf>());
}

void imageRead(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream_finish(result, &error);
  finish(static_cast<Load*>(data), pixbuf, error);
}

void streamOpened(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GFileInputStream* stream = g_file_read_finish(G_FILE(source), result, &error);
  if (!stream) {
    // Opening failed: finish logs the error unless it was a cancel, then frees the Load.
    finish(static_cast<Load*>(data), nullptr, error);
    return;
  }
  auto* load = static_cast<Load*>(data);
  gdk_pixbuf_new_from_stream_async(G_INPUT_STREAM(stream), load->cancellable, imageRead, load);
  g_object_unref(stream);
}

}  // namespace

void loadImageAsync(const std::filesystem::path& file, GCancellable* cancellable,
                    std::function<void(Glib::RefPtr<Gdk::Pixbuf>)> done) {
  // The Load keeps its own reference to the cancellable, released in ~Load, so the caller may drop
  // theirs before the load ends.
  auto* load = new Load{file, G_CANCELLABLE(g_object_ref(cancellable)), std::move(done)};
  GFile* gfile = g_file_new_for_path(file.c_str());
  g_file_read_async(gfile, G_PRIORITY_DEFAULT, cancellable, streamOpened, load);
  g_object_unref(gfile);
}

}  // namespace bv
