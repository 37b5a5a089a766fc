/*
 * Registers GIO actions on the application: the two fixed intents through an action entry table,
 * and each feature's action as its own simple action. The handlers move to the heap and are tied
 * to the application object, so every callback's user data lives until the application is
 * finalized. Activation comes through the main loop to the entry callbacks or to runAction, which
 * reach the bridge and the dialog hook.
 */
#include "app/shell/application_intents.h"

#include <utility>

#include "core/log/log.h"

namespace bv {

namespace {

constexpr const char* kDataKey = "bv-app-intents";

AppIntentHandlers& handlersOf(gpointer data) { return *static_cast<AppIntentHandlers*>(data); }

AppIntentBridge& bridgeOf(const AppIntentHandlers& handlers) {
  return handlers.bridge ? *handlers.bridge : AppIntentBridge::shared();
}

void showAnswer(const AppIntentHandlers& handlers, const std::string& answer) {
  if (handlers.showDialog) handlers.showDialog(answer);
}

void openBrivanta(GSimpleAction*, GVariant*, gpointer data) { performOpenBrivanta(bridgeOf(handlersOf(data))); }

void toggleMacRunner(GSimpleAction*, GVariant* parameter, gpointer data) {
  auto& handlers = handlersOf(data);
  // A missing parameter counts as not paused; the entry below declares "b", so a given one is a
  // boolean.
  const bool paused = parameter && g_variant_get_boolean(parameter);
  showAnswer(handlers, performToggleMacRunner(bridgeOf(handlers), paused));
}

// One feature's action, with the handlers that outlive it.
struct InstalledAction {
  const AppIntentHandlers& handlers;
  AppAction action;
};

void runAction(GSimpleAction*, GVariant* parameter, gpointer data) {
  const auto& installed = *static_cast<InstalledAction*>(data);
  // Unavailability is checked first: an action that cannot be used shows its reason, and neither
  // its answerText nor its run is called. An action with neither does nothing.
  if (const auto reason = installed.action.unavailable ? installed.action.unavailable() : std::nullopt) {
    log::info(log::domain::app, "the action " + installed.action.name + " was not run: " + *reason);
    showAnswer(installed.handlers, *reason);
  } else if (installed.action.answerText) {
    // No parameter gives an empty text to answer.
    const std::string text = parameter ? g_variant_get_string(parameter, nullptr) : "";
    showAnswer(installed.handlers, installed.action.answerText(text));
  } else if (installed.action.run) {
    installed.action.run();
  }
}

void addAction(GApplication* application, const AppIntentHandlers& handlers, AppAction action) {
  // A string parameter only for an answering action, so runAction reads a string only when the
  // action declared one.
  GSimpleAction* simple = g_simple_action_new(action.name.c_str(), action.answerText ? G_VARIANT_TYPE_STRING : nullptr);
  // The destroy notify frees the InstalledAction when the handler goes with the action; its
  // `handlers` reference points at the heap copy kept on the application.
  g_signal_connect_data(
      simple, "activate", G_CALLBACK(runAction), new InstalledAction{handlers, std::move(action)},
      [](gpointer data, GClosure*) { delete static_cast<InstalledAction*>(data); }, GConnectFlags{});
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(simple));
  // The action map keeps its own reference, so dropping ours leaves the action alive.
  g_object_unref(simple);
}

}  // namespace

void installAppIntents(GApplication* application, AppIntentHandlers handlers) {
  auto* kept = new AppIntentHandlers(std::move(handlers));
  // The handlers live as long as the application.
  g_object_set_data_full(G_OBJECT(application), kDataKey, kept,
                         [](gpointer data) { delete static_cast<AppIntentHandlers*>(data); });

  // The names must stay alive through the add call below, which builds the actions from them.
  const std::string open(kOpenBrivantaAction);
  const std::string toggle(kToggleMacRunnerAction);
  const GActionEntry entries[] = {
      {open.c_str(), openBrivanta, nullptr, nullptr, nullptr, {}},
      {toggle.c_str(), toggleMacRunner, "b", nullptr, nullptr, {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(application), entries, static_cast<gint>(G_N_ELEMENTS(entries)), kept);
  for (auto& action : kept->actions) addAction(application, *kept, std::move(action));
  // The actions were moved into their closures; the kept handlers go on serving the bridge and
  // showDialog.
  kept->actions.clear();
}

}  // namespace bv
