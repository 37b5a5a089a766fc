#pragma once

#include <gdkmm/pixbuf.h>
#include <giomm/cancellable.h>

#include <filesystem>
#include <functional>

namespace bv {

// Reads an image file without blocking the main loop. `done` runs on the
// main thread with the image, or with nothing when it cannot be read (that
// is logged); it does not run once `cancellable` is cancelled.
void loadImageAsync(const std::filesystem::path& file, const Glib::RefPtr<Gio::Cancellable>& cancellable,
                    std::function<void(Glib::RefPtr<Gdk::Pixbuf>)> done);

}  // namespace bv
