#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>

#include "api/client/server_answers.h"
#include "app/model/app/app_model.h"
#include "app/model/shell/url_opening.h"
#include "app/shell/start_schedule.h"
#include "core/concurrency/background_work.h"
#include "core/concurrency/clock.h"
#include "core/concurrency/main_queue.h"
#include "core/settings/defaults.h"
#include "platform/linux/display/desktop_services.h"
#include "runner/runner_controller.h"

namespace bv {

// What every feature's assembly is built from: the services the whole app
// shares. The root holds them; they outlive every assembly. Main thread.
struct AppServices {
  Glib::RefPtr<Gtk::Application> application;
  MainQueue& queue;
  Defaults& defaults;
  BackgroundWork& background;
  Clock& clock;
  UrlOpening& urls;
  // When each feature starts.
  StartSchedule& starts;
  // What differs between X11 and Wayland.
  DesktopServices& desktop;
  // Whether the workspace server answers the app's requests: what waits on
  // it follows the server's return.
  ServerAnswers& serverAnswers;
  // The runner facade: this computer's runner over the workspace server.
  std::shared_ptr<RunnerController> runner;
  // The app model, once the root has made it (at launch at the latest).
  std::shared_ptr<AppModel> model;
  // The main window, once made; none before.
  std::function<Gtk::Window*()> mainWindow;

  // Keeps `window` among the application's windows: the app lives while
  // one is shown, and quitting closes it.
  void adopt(Gtk::Window& window) const { application->add_window(window); }
};

}  // namespace bv
