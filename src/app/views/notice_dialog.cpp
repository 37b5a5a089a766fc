/*
 * Shows a non-blocking info dialog with a single OK button, over the parent when one is given, and
 * frees it once it is answered.
 */
#include "app/views/notice_dialog.h"

#include "core/concurrency/main_thread.h"

namespace bv {

void showNotice(Gtk::Window* parent, const std::string& text) {
  assertOnMainThread();
  // Owned by GTK from here on; deleted when answered.
  auto* dialog = parent ? new Gtk::MessageDialog(*parent, text, false, Gtk::MESSAGE_INFO, Gtk::BUTTONS_OK, false)
                        : new Gtk::MessageDialog(text, false, Gtk::MESSAGE_INFO, Gtk::BUTTONS_OK, false);
  dialog->set_title("Brivanta");
  dialog->signal_response().connect([dialog](int) {
    dialog->hide();
    // The delete waits for idle because the dialog is still emitting its response signal while
    // this handler runs.
    Glib::signal_idle().connect_once([dialog] { delete dialog; });
  });
  dialog->present();
}

}  // namespace bv
