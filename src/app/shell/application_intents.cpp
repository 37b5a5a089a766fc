#include "app/shell/application_intents.h"

#include <vector>

namespace bv {

namespace {

constexpr const char* kDataKey = "bv-app-intents";

AppIntentHandlers& handlersOf(gpointer data) { return *static_cast<AppIntentHandlers*>(data); }

AppIntentBridge& bridgeOf(const AppIntentHandlers& handlers) {
  return handlers.bridge ? *handlers.bridge : AppIntentBridge::shared();
}

void openBrivanta(GSimpleAction*, GVariant*, gpointer data) { performOpenBrivanta(bridgeOf(handlersOf(data))); }

void toggleMacRunner(GSimpleAction*, GVariant* parameter, gpointer data) {
  auto& handlers = handlersOf(data);
  const bool paused = parameter && g_variant_get_boolean(parameter);
  const std::string dialog = performToggleMacRunner(bridgeOf(handlers), paused);
  if (handlers.showDialog) handlers.showDialog(dialog);
}

void captureScreenMetrics(GSimpleAction*, GVariant*, gpointer data) { handlersOf(data).captureScreenMetrics(); }

void quickCapture(GSimpleAction*, GVariant*, gpointer data) { handlersOf(data).quickCapture(); }

void quickCaptureText(GSimpleAction*, GVariant* parameter, gpointer data) {
  auto& handlers = handlersOf(data);
  const std::string text = parameter ? g_variant_get_string(parameter, nullptr) : "";
  const std::string dialog = handlers.quickCaptureText(text);
  if (handlers.showDialog) handlers.showDialog(dialog);
}

}  // namespace

void installAppIntents(GApplication* application, AppIntentHandlers handlers) {
  auto* kept = new AppIntentHandlers(std::move(handlers));
  // The handlers live as long as the application.
  g_object_set_data_full(G_OBJECT(application), kDataKey, kept,
                         [](gpointer data) { delete static_cast<AppIntentHandlers*>(data); });

  const std::string open(kOpenBrivantaAction);
  const std::string toggle(kToggleMacRunnerAction);
  const std::string metrics(kCaptureScreenMetricsAction);
  const std::string quick(kQuickCaptureAction);
  const std::string quickText(kQuickCaptureTextAction);
  std::vector<GActionEntry> entries = {
      {open.c_str(), openBrivanta, nullptr, nullptr, nullptr, {}},
      {toggle.c_str(), toggleMacRunner, "b", nullptr, nullptr, {}},
  };
  if (kept->captureScreenMetrics)
    entries.push_back({metrics.c_str(), captureScreenMetrics, nullptr, nullptr, nullptr, {}});
  if (kept->quickCapture) entries.push_back({quick.c_str(), quickCapture, nullptr, nullptr, nullptr, {}});
  if (kept->quickCaptureText) {
    entries.push_back({quickText.c_str(), quickCaptureText, "s", nullptr, nullptr, {}});
  }
  g_action_map_add_action_entries(G_ACTION_MAP(application), entries.data(), static_cast<gint>(entries.size()), kept);
}

}  // namespace bv
