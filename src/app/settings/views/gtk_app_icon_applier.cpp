#include "app/settings/views/gtk_app_icon_applier.h"

#include <vector>

#include "app/settings/views/async_image.h"
#include "core/concurrency/main_thread.h"
#include "core/log/log.h"

namespace bv {

GtkAppIconApplier::GtkAppIconApplier(std::optional<std::filesystem::path> ownIcon) : ownIcon_(std::move(ownIcon)) {}

GtkAppIconApplier::~GtkAppIconApplier() {
  if (cancellable_) cancellable_->cancel();
}

void GtkAppIconApplier::setApplicationIcon(const std::optional<std::filesystem::path>& image) {
  assertOnMainThread();
  if (image) {
    load(*image, true);
  } else if (ownIcon_) {
    load(*ownIcon_, false);
  } else {
    put({});
  }
}

void GtkAppIconApplier::load(const std::filesystem::path& file, bool fallBack) {
  // A newer choice wins over a read still under way.
  if (cancellable_) cancellable_->cancel();
  cancellable_ = Gio::Cancellable::create();
  loadImageAsync(file, cancellable_, [this, fallBack](Glib::RefPtr<Gdk::Pixbuf> image) {
    if (!image && fallBack && ownIcon_) {
      load(*ownIcon_, false);
      return;
    }
    put(image);
  });
}

void GtkAppIconApplier::put(const Glib::RefPtr<Gdk::Pixbuf>& image) {
  std::vector<Glib::RefPtr<Gdk::Pixbuf>> sizes;
  if (image) {
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
      if (size > image->get_width()) break;
      sizes.push_back(image->scale_simple(size, size, Gdk::INTERP_BILINEAR));
    }
    if (sizes.empty()) sizes.push_back(image);
  } else {
    log::info(log::domain::settings, "no app icon image could be read; the windows keep the desktop's icon");
  }
  Gtk::Window::set_default_icon_list(sizes);
  // Windows already open (the main window first of all) keep the icon they
  // were realized with: each takes the new one itself. Marks that draw the
  // app's icon follow it.
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
    window->set_icon_list(sizes);
    window->queue_draw();
  }
  if (applied_) applied_();
}

}  // namespace bv
