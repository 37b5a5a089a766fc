// The whole road of a browser capture: the test extension in a real Chromium
// sends it through the real host to the capture center, the user confirms it
// in the sheet on screen, and the reference server commits it under its
// grant with the content hash of the confirmed metrics.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "api/identity/in_memory_key_store.h"
#include "bridge/app/peer_verifier.h"
#include "bridge/app/socket_transport.h"
#include "bridge/center/capture_center.h"
#include "bridge/center/runner_capture_runner.h"
#include "bridge/center/tab_capture.h"
#include "bridge/chrome/chrome_capture_setup.h"
#include "bridge/views/capture_confirm_sheet.h"
#include "bridge/views/chrome_setup_views.h"
#include "bridge/wire/capture_fixture.h"
#include "e2e/chrome/extension_harness.h"
#include "e2e/scripted_inputs.h"
#include "e2e/scripted_pairing.h"
#include "platform/linux/curl/curl_http_transport.h"
#include "platform/linux/glib/glib_main_queue.h"
#include "runner/capture_validator.h"
#include "runner/metrics_executor.h"
#include "runner/runner_controller.h"
#include "support/fake_clock.h"
#include "support/fake_owner_confirming.h"
#include "support/gui/gtk_fixture.h"
#include "support/reference_server.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Deadline for the extension harness, counted from when the fixture is built, so browser start and
// every reply wait share one 90-second budget.
constexpr std::chrono::seconds kTestLimit{90};
// Path of the built host program: the installed manifests point Chromium at it, and the listener's
// peer check admits only a process running this executable.
const fs::path kHostProgram = BV_NATIVE_HOST_PATH;

// Members are built in declaration order, so temp exists before the harness takes its path; queue
// and defaults are made in SetUp because defaults needs the queue's pointer.
class CaptureCenterChromeTest : public test::GtkTest {
 protected:
  test::TempDir temp;
  test::ExtensionHarness extension{temp.path(), std::chrono::steady_clock::now() + kTestLimit};
  test::ReferenceServer server;
  std::unique_ptr<GLibMainQueue> queue;
  std::unique_ptr<Defaults> defaults;
  FakeClock clock{std::chrono::system_clock::now()};
  std::shared_ptr<RunnerController> controller;
  std::shared_ptr<CaptureCenter> center;

  // Order matters: the queue comes first, defaults take it, the controller takes both, and the
  // center wraps that controller through RunnerCaptureRunner, so none can be built earlier.
  void SetUp() override {
    test::GtkTest::SetUp();
    queue = std::make_unique<GLibMainQueue>();
    defaults = std::make_unique<Defaults>(temp.path() / "defaults.json", queue.get());
    controller = RunnerController::create(
        server.origin(), std::make_shared<InMemoryKeyStore>(),
        RunnerController::Parts{
            .queue = *queue, .defaults = *defaults, .transport = std::make_shared<CurlHTTPTransport>()});
    // The owner check is a fake that confirms, so the flow depends only on pairing, the input
    // request and the sheet.
    center = CaptureCenter::create(
        std::make_shared<RunnerCaptureRunner>(controller),
        CaptureCenter::Environment{
            .queue = *queue,
            .clock = clock,
            .defaults = *defaults,
            .owner = std::make_shared<test::FakeOwnerConfirming>(true),
            // The app's listener: session token required, only the built host admitted.
            .makeTransport =
                [socket = extension.appSocket()] {
                  // The socket path is captured by value, so each call of the factory makes a
                  // fresh listener without reading the harness again.
                  return std::make_unique<DevSocketBridgeTransport>(
                      socket, [](int fd) { return BridgePeerVerifier::verifyExecutable(fd, kHostProgram); }, true);
                },
        });
  }

  // Drops the center before the controller its runner holds, while the queue and defaults they
  // reference still exist.
  void TearDown() override {
    center.reset();
    controller.reset();
  }

  // Pairing finishes asynchronously on the main queue, so the loop is pumped until the controller
  // reports itself paired.
  void pair() {
    controller->attach();
    const test::ScriptedPairing p = test::schedulePairing(server, controller->deviceKeyThumbprint());
    controller->completePairing(p.code, p.state, p.verifier, {});
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller->isPaired().get(); }, "this computer is paired"));
  }
};

TEST_F(CaptureCenterChromeTest, ACaptureFromChromeIsConfirmedInTheSheetAndCommitted) {
  // Manifests go into the harness's config folder before the browser starts, so Chromium finds the
  // host when the extension first connects.
  ChromeCaptureSetup::installManifests(extension.extensionId(), kHostProgram, extension.configHome());
  center->start();
  // On failure the center's status line explains why it is not listening.
  ASSERT_TRUE(center->isListening().get()) << center->status().get().value_or("");
  extension.launchBrowser();

  // Not paired yet: the browser hears so at once, and nothing waits.
  auto outcome = extension.send(test::validMessage());
  ASSERT_TRUE(outcome) << "no reply from the extension" << extension.evidence();
  EXPECT_EQ(*outcome, test::extensionReply("rejected", "this computer is not paired with a workspace"))
      << extension.evidence();
  // The reply reaches the browser before the status appears, so the loop runs until the center
  // posts its reason.
  ASSERT_TRUE(test::runMainLoopUntil([&] { return center->status().get().has_value(); }, "the center says why"));
  EXPECT_EQ(center->status().get(), "Pair this computer with a workspace before using Chrome captures.");
  EXPECT_TRUE(center->staged().get().empty());

  pair();
  // Schedules a metrics input request for run "run-m", id "ir-1"; the center can then offer it as
  // the capture's target.
  test::scheduleMetricsInputRequest(server, "run-m", "ir-1");
  outcome = extension.send(test::validMessage());
  ASSERT_TRUE(outcome) << extension.evidence();
  EXPECT_EQ(*outcome, test::extensionReply("queued_for_confirmation", std::nullopt)) << extension.evidence();
  // Both conditions are needed: the capture can be presented before its targets arrive from the
  // server.
  ASSERT_TRUE(test::runMainLoopUntil([&] { return center->presented().get() && !center->targets().get().empty(); },
                                     "the capture is presented with its targets"));
  const StagedCapture capture = *center->presented().get();
  EXPECT_EQ(capture.message, test::validCapture());

  // The sheet, as the main window presents it.
  CaptureConfirmSheet sheet(*queue, *center, capture, metric_number::DecimalMark::period);
  sheet.present();
  // The sheet picks its target asynchronously; waiting for "ir-1" and for the window to map keeps
  // the screenshot and the edits below from racing it.
  ASSERT_TRUE(test::runMainLoopUntil([&] { return sheet.model().target() == "ir-1" && sheet.get_mapped(); },
                                     "the sheet shows with its target"));
  ASSERT_TRUE(test::runMainLoopUntilPainted(sheet, "the sheet is drawn"));
  session.screenshot("capture-confirm-sheet");
  // One metric left out.
  sheet.model().setIncluded("orders", false);
  sheet.model().confirm();
  // A submission has ended only when submitting is false and a status has been posted; either
  // alone can hold mid-way.
  ASSERT_TRUE(test::runMainLoopUntil([&] { return !center->submitting().get() && center->status().get().has_value(); },
                                     "the submission ends"));
  EXPECT_EQ(center->status().get(), "Metrics saved to Weekly review.");
  EXPECT_EQ(center->presented().get(), std::nullopt);
  EXPECT_TRUE(center->staged().get().empty());

  const auto chosen = std::vector<BridgeMetric>{capture.message.fields[0], capture.message.fields[2]};
  // Rebuilds the confirmed capture with the same run, request and two chosen fields and hashes it,
  // so the grant and the commit must both carry exactly this hash.
  const std::string hash =
      metricsContentHash(CaptureValidator::validate(confirmedTabCapture(capture.message, "run-m", "ir-1", chosen)));
  // One grant request under /captures and one commit, each checked against the same content hash.
  const auto grants = server.desktopBodies("POST", "/captures");
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(grants[0].asObject().at("contentHash").asString(), hash);
  const auto commits = server.desktopBodies("POST", "/commit");
  ASSERT_EQ(commits.size(), 1u);
  const CommitRequest commit = decodeCommitRequest(json::Node(commits[0]));
  EXPECT_EQ(std::get<MetricsResult>(commit.result.value).contentHash, hash);
}

TEST_F(CaptureCenterChromeTest, TheChromeViewsShowTheListenerOnScreen) {
  center->start();
  Gtk::Window window;
  window.set_title("Chrome setup");
  Gtk::Box column(Gtk::ORIENTATION_VERTICAL, 24);
  column.set_border_width(20);
  // Card and section read the same sources, so both reflect the center's listening flag and
  // status, and an extension ID set on one reaches the other.
  ChromeSetupSources sources{*queue, *defaults, center->isListening(), center->status()};
  ChromeCaptureSetupCard card(sources);
  ChromeCaptureSettingsSection section(sources);
  column.pack_start(card, Gtk::PACK_SHRINK);
  column.pack_start(section, Gtk::PACK_SHRINK);
  window.add(column);
  window.show_all();
  // A 32-letter ID entered on the card; the wait below passes only once the section shows the same
  // value.
  card.form().setExtensionID("ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP");
  ASSERT_TRUE(test::runMainLoopUntil(
      [&] { return window.get_mapped() && section.form().extensionID() == card.form().extensionID(); },
      "the section follows the card's extension ID"));
  ASSERT_TRUE(test::runMainLoopUntil(
      [&] {
        return card.form().statusLine() == "Chrome bridge is listening on this computer" &&
               section.form().bridgeState() == "Listening";
      },
      "both views say the bridge listens"));
  ASSERT_TRUE(test::runMainLoopUntilPainted(window, "the views are drawn"));
  EXPECT_EQ(card.form().statusLine(), "Chrome bridge is listening on this computer");
  EXPECT_EQ(section.form().bridgeState(), "Listening");
  // Its long steps (paths of every browser's folder) wrap inside the card.
  EXPECT_EQ(card.get_allocated_width(), 460);
  session.screenshot("chrome-setup-views");
}

}  // namespace
}  // namespace bv
