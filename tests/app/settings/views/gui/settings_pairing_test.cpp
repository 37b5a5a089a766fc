// The settings window pairs this computer against the reference workspace
// server, which goes away and comes back: the real runner controller and
// app model on the GLib main loop, a browser that approves the server's
// page as a person would.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/model/app/pairing_row.h"
#include "app/model/shell/controller_adapters.h"
#include "app/settings/icons/app_icon_store.h"
#include "app/settings/this_mac/settings_adapters.h"
#include "app/settings/this_mac/settings_model_fixture.h"
#include "app/settings/views/this_mac_settings_view.h"
#include "core/concurrency/background_work.h"
#include "core/settings/defaults.h"
#include "platform/linux/curl/curl_http_transport.h"
#include "platform/linux/glib/glib_main_queue.h"
#include "support/gui/gtk_fixture.h"
#include "theme/theme_appearance_store.h"
#include "views_app_model.h"

namespace bv {
namespace {

// Whether a label under `widget` shows `text` on screen.
bool showsText(Gtk::Widget& widget, const std::string& text) {
  // A label counts only while mapped, so hidden or unrealised labels never match; otherwise the
  // search recurses depth-first through every container child and stops at the first match.
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && label->get_mapped() && label->get_text() == text) {
    return true;
  }
  auto* container = dynamic_cast<Gtk::Container*>(&widget);
  if (!container) return false;
  for (auto* child : container->get_children()) {
    if (showsText(*child, text)) return true;
  }
  return false;
}

// Ignores every icon path it is given, so AppIconStore can be built for the window without setting
// an application icon.
struct NoIconApplying final : AppIconApplying {
  void setApplicationIcon(const std::optional<std::filesystem::path>&) override {}
};

class SettingsPairing : public test::GtkTest {
 protected:
  // Defaults keeps its file in this test's scratch folder, and the theme store is built from it,
  // so it must come after defaults.
  void SetUp() override {
    test::GtkTest::SetUp();
    defaults = std::make_unique<Defaults>(scratch.path() / "defaults.json", &queue);
    theme = std::make_unique<ThemeAppearanceStore>(*defaults, queue);
  }
  // The theme store holds a reference to *defaults, so it is released first.
  void TearDown() override {
    theme.reset();
    defaults.reset();
  }

  // Declared before the stores so that, as members are destroyed in reverse order, the queue
  // outlives both.
  GLibMainQueue queue;
  std::unique_ptr<Defaults> defaults;
  std::unique_ptr<ThemeAppearanceStore> theme;
};

TEST_F(SettingsPairing, AServerThatIsDownIsSaidAndOnceBackThisComputerPairsOnce) {
  test::ReferenceServer server;
  auto controller = test::serverController(server, queue, *defaults);
  ThreadedBackgroundWork background{"test-work"};
  test::FakeAppModel app(queue, *defaults, server.origin(), controller, &background,
                         std::make_shared<CurlHTTPTransport>());
  auto& model = app.model;
  auto& browser = app.browser;
  test::signInWithoutPairing(app, *defaults, server.origin(), "acme");
  // The test needs a signed-in but unpaired account, so that "Pair this computer…" is offered.
  ASSERT_EQ(model->phase.get().kind, AppPhase::Kind::signedIn);

  ControllerPanelRunner panelRunner(queue, controller);
  ControllerSettingsRunner settingsRunner(queue, panelRunner, *controller);
  test::FakeSettingsKeepAwake keepAwake(queue);
  test::FakeSettingsQuickCapture quickCapture(queue);
  auto view = ThisMacSettingsModel::create({.queue = queue,
                                            .defaults = *defaults,
                                            .model = model,
                                            .theme = *theme,
                                            .runner = settingsRunner,
                                            .keepAwake = keepAwake,
                                            .quickCapture = quickCapture,
                                            .loginItem = std::make_shared<test::FakeLoginItem>(),
                                            .ownerConfirmation = std::make_shared<test::FakeOwnerAvailability>(),
                                            .background = background,
                                            .openURL = [](const std::string&) {}});
  NoIconApplying iconApplying;
  AppIconStore icons(*defaults, queue, BV_APP_ICON_FOLDER, iconApplying);
  auto window = std::make_unique<ThisMacSettingsView>(view, icons, *theme, SettingsSectionFactories{});
  window->show();
  ASSERT_TRUE(test::runMainLoopUntil([&] { return window->pairThisMac.get_mapped(); }, "Pair this computer… shows"));

  // The server goes away: pairing says so, and its button works again.
  server.stop();
  window->pairThisMac.clicked();
  const std::string unreached = "Couldn't reach your workspace at 127.0.0.1:" + std::to_string(server.port()) +
                                ". Check your connection and try again.";
  // If this wait fails, the pairing phase kind is printed as an integer to show where pairing
  // stopped.
  ASSERT_TRUE(test::runMainLoopUntil([&] { return showsText(*window, unreached); }, "the window says so"))
      << "pairing " << static_cast<int>(model->pairingPhase.get().kind);
  // After the failure, the pair button takes clicks again and no Cancel is offered.
  EXPECT_TRUE(window->pairThisMac.get_sensitive());
  EXPECT_FALSE(window->cancelPairing.get_mapped());
  // browser.made records every page the app asked to open; it must stay empty while the server is
  // down.
  EXPECT_TRUE(browser.made.empty()) << "no browser is sent to a server that does not answer";
  ASSERT_TRUE(test::runMainLoopUntilPainted(*window, "the failure is drawn"));
  session.screenshot("settings-pairing-unreached");

  // Back again: the browser step waits with Cancel beside the button, and
  // the approval pairs this computer. A double click opens one pairing page:
  // its second click comes once the browser opened, however slowly this
  // machine runs.
  server.restart();
  // The double-click time is raised to 600000 ms, so the next clicks fall inside one double-click
  // however long the browser takes to open. The old value is read first and restored at the end.
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window->gobj()));
  int doubleClick = 0;
  g_object_get(settings, "gtk-double-click-time", &doubleClick, nullptr);
  g_object_set(settings, "gtk-double-click-time", 600000, nullptr);
  window->pairThisMac.clicked();
  ASSERT_TRUE(test::runMainLoopUntil([&] { return !browser.made.empty(); }, "the browser opens"));
  ASSERT_TRUE(test::runMainLoopUntil([&] { return window->cancelPairing.get_mapped(); }, "Cancel shows"));
  window->pairThisMac.clicked();
  window->cancelPairing.clicked();
  test::drainMainLoop();
  // The setting is restored before the assertions, so a failed check does not leave it raised.
  g_object_set(settings, "gtk-double-click-time", doubleClick, nullptr);
  EXPECT_EQ(model->pairingPhase.get().kind, PairingPhase::Kind::prompting);
  ASSERT_TRUE(test::runMainLoopUntil(
      [&] { return window->cancelPairing.get_mapped() && showsText(*window, std::string(kPairingInBrowserLine)); },
      "the window waits for the browser"));
  // Once pairing restarts, the earlier unreachable message must be gone.
  EXPECT_FALSE(showsText(*window, unreached));
  ASSERT_TRUE(test::runMainLoopUntilPainted(*window, "the wait is drawn"));
  session.screenshot("settings-pairing-waits");
  // Completes the single browser request with the page the approval leads to and no error, as a
  // person approving in the browser would.
  browser.made.back().completion(test::approveInBrowser(browser.made.back().url), std::nullopt);
  // If pairing does not finish, the pairing phase and the runner's status text are printed.
  ASSERT_TRUE(test::runMainLoopUntil([&] { return window->unpair.get_mapped(); }, "this computer is paired"))
      << "pairing " << static_cast<int>(model->pairingPhase.get().kind) << ", runner " << controller->statusText();
  EXPECT_FALSE(window->pairThisMac.get_mapped());
  EXPECT_EQ(model->pairingPhase.get(), PairingPhase::paired());
  // One browser page, one POST to pair/exchange and one device on the server, so the double-click
  // paired only once.
  EXPECT_EQ(browser.made.size(), 1u);
  std::size_t exchanges = 0;
  for (const auto& route : server.desktopRoutes()) exchanges += route == "POST pair/exchange" ? 1 : 0;
  EXPECT_EQ(exchanges, 1u);
  EXPECT_EQ(server.state().asObject().at("devices").asArray().size(), 1u);

  // The window, settings model, app model and controller are released in this order, each before
  // what it was built on, while the fixture's queue and defaults still exist.
  window.reset();
  view.reset();
  model.reset();
  controller.reset();
}

}  // namespace
}  // namespace bv
