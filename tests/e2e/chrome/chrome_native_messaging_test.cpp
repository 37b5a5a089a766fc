// A real Chromium, the test extension, the built host program and the app's
// own socket listener with its real peer check: one capture through every
// piece the user's machine would run.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/app/peer_verifier.h"
#include "bridge/app/socket_transport.h"
#include "bridge/chrome/chrome_capture_setup.h"
#include "bridge/wire/capture_fixture.h"
#include "core/json/codec.h"
#include "e2e/chrome/extension_harness.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

// The whole test, browser start included, ends within this time.
constexpr std::chrono::seconds kTestLimit{60};

const fs::path kHostProgram = BV_NATIVE_HOST_PATH;

std::vector<std::string> texts(const std::vector<BridgeCaptureMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& message : messages) out.push_back(json::write(encode(message)));
  return out;
}

class ChromeNativeMessagingTest : public testing::Test {
 protected:
  test::TempDir temp;
  test::ExtensionHarness extension{temp.path(), std::chrono::steady_clock::now() + kTestLimit};

  std::mutex mutex;
  std::vector<BridgeCaptureMessage> staged;
  BridgeDecision decision = BridgeDecision::queuedForConfirmation();
  test::CapturedLog bridgeLog;
  std::unique_ptr<DevSocketBridgeTransport> app;

  // The app's listener as the app runs it: session token required, and only
  // the built host program admitted as a peer.
  void startApp() {
    app = std::make_unique<DevSocketBridgeTransport>(
        extension.appSocket(), [](int fd) { return BridgePeerVerifier::verifyExecutable(fd, kHostProgram); }, true);
    app->start([this](const BridgeCaptureMessage& message) {
      std::lock_guard lock(mutex);
      staged.push_back(message);
      return decision;
    });
  }

  void decide(BridgeDecision next) {
    std::lock_guard lock(mutex);
    decision = std::move(next);
  }

  std::vector<BridgeCaptureMessage> stagedCaptures() {
    std::lock_guard lock(mutex);
    return staged;
  }
};

TEST_F(ChromeNativeMessagingTest, TheExtensionReachesTheAppThroughTheRealHost) {
  // The manifest as the app writes it, into the folder Chromium reads for
  // this profile (<user data dir>/NativeMessagingHosts).
  const auto written =
      ChromeCaptureSetup::installManifests(extension.extensionId(), kHostProgram, extension.configHome());
  ASSERT_TRUE(
      fs::exists(extension.configHome() / "chromium" / "NativeMessagingHosts" / ChromeCaptureSetup::manifestFileName));
  ASSERT_FALSE(written.empty());

  startApp();
  extension.launchBrowser();

  // Accepted by the app.
  auto outcome = extension.send(test::validMessage());
  ASSERT_TRUE(outcome) << "no reply from the extension" << extension.evidence();
  EXPECT_EQ(*outcome, test::extensionReply("queued_for_confirmation", std::nullopt)) << extension.evidence();
  EXPECT_EQ(texts(stagedCaptures()), texts({test::validCapture()}));

  // Refused by the app, with its reason.
  decide(BridgeDecision::rejected("no weekly review is waiting for evidence"));
  outcome = extension.send(test::validMessage());
  ASSERT_TRUE(outcome) << extension.evidence();
  EXPECT_EQ(*outcome, test::extensionReply("rejected", "no weekly review is waiting for evidence"))
      << extension.evidence();
  EXPECT_EQ(stagedCaptures().size(), 2u);

  // No app running.
  app->stop();
  outcome = extension.send(test::validMessage());
  ASSERT_TRUE(outcome) << extension.evidence();
  EXPECT_EQ(*outcome, test::extensionReply("app_unavailable", "Brivanta isn't running")) << extension.evidence();

  // An invalid capture never reaches the running app.
  startApp();
  decide(BridgeDecision::queuedForConfirmation());
  json::Value invalid = test::validMessage();
  test::at(invalid, {"purpose"}) = "weekly_review";
  outcome = extension.send(invalid);
  ASSERT_TRUE(outcome) << extension.evidence();
  EXPECT_EQ(*outcome, test::extensionReply("rejected", "purpose must be weekly_review.metrics"))
      << extension.evidence();
  EXPECT_EQ(stagedCaptures().size(), 2u);

  EXPECT_EQ(bridgeLog.messages(log::domain::bridge), std::vector<std::string>{});
}

}  // namespace
}  // namespace bv
