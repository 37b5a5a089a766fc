#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>

#include "app/shell/brivanta_app.h"
#include "platform/linux/glib/glib_main_queue.h"

namespace bv {

// The program as a GTK application: one instance per user session under the
// bundle identifier. A second start hands its addresses, files and action to
// the running instance and ends. Quitting (the menu, the tray, a signal)
// runs the quit steps and ends the process at once.
class ShellApplication {
 public:
  ShellApplication();
  // Runs until quit; the exit status.
  int run(int argc, char** argv);

 private:
  void startup();
  int handleLocalOptions(const Glib::RefPtr<Glib::VariantDict>& options);
  void open(const Gio::Application::type_vec_files& files);
  // Whether the app has `action` and it takes no value; says why not on
  // standard error, naming the actions there are.
  bool runnableAction(const Glib::ustring& action) const;

  GLibMainQueue queue_;
  Glib::RefPtr<Gtk::Application> application_;
  // Never destroyed: the process ends while its threads may still run.
  BrivantaApp* app_ = nullptr;
  bool printReady_ = false;
  bool printStates_ = false;
};

}  // namespace bv
