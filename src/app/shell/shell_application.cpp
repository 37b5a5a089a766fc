#include "app/shell/shell_application.h"

#include <glib-unix.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/model/intents/app_intents.h"
#include "bv/bundle_info.h"
#include "core/log/log.h"

namespace bv {

namespace {

constexpr const char* kPrintReadyOption = "print-ready";
constexpr const char* kPrintStatesOption = "print-states";
constexpr const char* kActionOption = "action";
constexpr const char* kReadyLine = "Brivanta: main window shown";

// The actions a command line can run (those that take no value), sorted and
// joined for a message.
std::string actionNames(GActionGroup* group) {
  std::vector<std::string> names;
  gchar** all = g_action_group_list_actions(group);
  for (gchar** name = all; name && *name; ++name) {
    if (!g_action_group_get_action_parameter_type(group, *name)) names.emplace_back(*name);
  }
  g_strfreev(all);
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// The help's closing part: the actions "--action=NAME" runs.
std::string commandLineHelp() {
  std::string names;
  for (std::string_view name : kCommandLineActions) names += (names.empty() ? "" : ", ") + std::string(name);
  return "Actions for --action=NAME: " + names + ".";
}

}  // namespace

ShellApplication::ShellApplication()
    : application_(Gtk::Application::create(bundle::kIdentifier, Gio::APPLICATION_HANDLES_OPEN)) {
  application_->add_main_option_entry(Gio::Application::OPTION_TYPE_BOOL, kPrintReadyOption, '\0',
                                      "Print a line when the main window is first shown");
  application_->add_main_option_entry(Gio::Application::OPTION_TYPE_BOOL, kPrintStatesOption, '\0',
                                      "Print a line for each change of the session's and the pairing's state, one when "
                                      "the main window's first frame is drawn and one when its first page is");
  application_->add_main_option_entry(Gio::Application::OPTION_TYPE_STRING, kActionOption, '\0',
                                      "Run an action of the running app (see below), such as quit", "NAME");
  application_->set_option_context_parameter_string("[FILE\xE2\x80\xA6]");
  application_->set_option_context_summary(
      "Starts Brivanta, or hands each FILE (PDF, CSV, TSV, text or an image) to the running app for review.");
  application_->set_option_context_description(commandLineHelp());
  application_->signal_handle_local_options().connect(
      [this](const Glib::RefPtr<Glib::VariantDict>& options) { return handleLocalOptions(options); }, false);
  application_->signal_startup().connect([this] { startup(); });
  application_->signal_activate().connect([this] {
    if (app_) app_->delegate().applicationShouldHandleReopen(queue_);
  });
  application_->signal_open().connect(
      [this](const Gio::Application::type_vec_files& files, const Glib::ustring&) { open(files); });
}

int ShellApplication::handleLocalOptions(const Glib::RefPtr<Glib::VariantDict>& options) {
  printReady_ = options->contains(kPrintReadyOption);
  printStates_ = options->contains(kPrintStatesOption);
  Glib::ustring action;
  if (!options->lookup_value(kActionOption, action) || action.empty()) return -1;
  // An action goes to the running instance; without one, registering
  // starts this instance (startup() runs inside), which runs the action
  // once its main window is on screen: what the action opens has a parent.
  try {
    application_->register_application();
  } catch (const Glib::Error& error) {
    log::error(log::domain::app,
               "cannot reach the session bus: " + std::string(error.what()) + "; the action is not run");
    return 1;
  }
  // A name the app does not run is the caller's mistake, said on the
  // caller's terminal: the launching command ends too, it has nothing to
  // run. Started here, the app holds itself open: quitting lets it end.
  if (!runnableAction(action)) {
    if (!application_->is_remote()) application_->quit();
    return 1;
  }
  if (!application_->is_remote()) {
    if (app_) app_->whenMainWindowShown([application = application_, action] { application->activate_action(action); });
    return -1;
  }
  application_->activate_action(action);
  return 0;
}

bool ShellApplication::runnableAction(const Glib::ustring& action) const {
  auto* group = G_ACTION_GROUP(application_->gobj());
  if (!g_action_group_has_action(group, action.c_str())) {
    std::fprintf(stderr, "brivanta: there is no action \"%s\". The actions are: %s.\n", action.c_str(),
                 actionNames(group).c_str());
    return false;
  }
  if (g_action_group_get_action_parameter_type(group, action.c_str())) {
    std::fprintf(stderr, "brivanta: the action \"%s\" takes a value; start it from the desktop's actions.\n",
                 action.c_str());
    return false;
  }
  return true;
}

void ShellApplication::startup() {
  BrivantaApp::Hooks hooks;
  if (printReady_) {
    hooks.mainWindowShown = [] {
      std::printf("%s\n", kReadyLine);
      std::fflush(stdout);
    };
  }
  if (printStates_) {
    hooks.stateChanged = [](const std::string& line) {
      std::printf("Brivanta: %s\n", line.c_str());
      std::fflush(stdout);
    };
    hooks.firstFrameDrawn = [state = hooks.stateChanged] { state("first frame drawn"); };
    hooks.pageDrawn = [state = hooks.stateChanged] { state("page drawn"); };
  }
  app_ = new BrivantaApp(application_, queue_, std::move(hooks));
  // The app stays in its tray item when its windows are hidden or closed.
  application_->hold();

  // A request to end the process quits the way the menu does.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(
        signal,
        [](gpointer data) -> gboolean {
          static_cast<BrivantaApp*>(data)->delegate().terminate();
          return G_SOURCE_CONTINUE;
        },
        app_);
  }

  app_->delegate().applicationDidFinishLaunching(queue_);
}

void ShellApplication::open(const Gio::Application::type_vec_files& files) {
  if (!app_) return;
  std::vector<std::string> urls;
  std::vector<std::filesystem::path> paths;
  for (const auto& file : files) {
    const std::string uri = file->get_uri();
    if (isFileURL(uri)) {
      if (const std::string path = file->get_path(); !path.empty()) paths.emplace_back(path);
    } else {
      urls.push_back(uri);
    }
  }
  app_->delegate().openFiles(paths);
  app_->delegate().openURLs(urls);
}

int ShellApplication::run(int argc, char** argv) { return application_->run(argc, argv); }

}  // namespace bv
