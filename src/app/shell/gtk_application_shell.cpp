/*
 * Adapts the GTK application to the shell interface the models call. The main window and the
 * settings window come from callbacks given at construction, activation raises GTK's active
 * window, and clearing the badge goes to the dock tile.
 */
#include "app/shell/gtk_application_shell.h"

namespace bv {

GtkApplicationShell::GtkApplicationShell(Glib::RefPtr<Gtk::Application> application, DockTile& tile,
                                         std::function<std::shared_ptr<ShellWindow>()> mainWindow,
                                         std::function<void()> showSettings)
    : application_(std::move(application)),
      tile_(tile),
      mainWindow_(std::move(mainWindow)),
      showSettings_(std::move(showSettings)) {}

std::shared_ptr<ShellWindow> GtkApplicationShell::windowWithIdentifier(std::string_view identifier) {
  // Only "main" is known, and only while a callback was given; any other name, or no callback,
  // gives null.
  if (identifier == "main" && mainWindow_) return mainWindow_();
  return nullptr;
}

void GtkApplicationShell::activate() {
  // The window the user last worked in comes forward, if one is shown.
  if (Gtk::Window* window = application_->get_active_window(); window && window->get_visible()) window->present();
}

void GtkApplicationShell::showSettingsWindow() {
  if (showSettings_) showSettings_();
}

}  // namespace bv
