// A real Chromium, the test extension, the built host program and the app's
// own socket listener with its real peer check: one capture through every
// piece the user's machine would run.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/app/peer_verifier.h"
#include "bridge/app/socket_transport.h"
#include "bridge/capture_fixture.h"
#include "bridge/chrome/chrome_capture_setup.h"
#include "core/crypto/base64.h"
#include "core/crypto/sha256.h"
#include "core/files/read_file.h"
#include "core/json/codec.h"
#include "e2e/chrome/headless_chromium.h"
#include "e2e/chrome/loopback_http_server.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The whole test, browser start included, ends within this time.
constexpr std::chrono::seconds kTestLimit{60};

const fs::path kExtensionSource = BV_CHROME_EXTENSION_DIR;
const fs::path kHostProgram = BV_NATIVE_HOST_PATH;

// Chromium's id of an extension with a "key" in its manifest: the first 16
// bytes of the SHA-256 of the DER public key, in hexadecimal, each digit 0–f
// written as a letter a–p. (For the committed key: fbemofjlnfipobmejnpggadbelnmbdpj.)
std::string extensionIdOf(const fs::path& manifest) {
  const json::Value parsed = json::parse(readFile(manifest));
  const auto der = base64Decode(parsed.asObject().at("key").asString());
  if (!der) throw std::runtime_error("the manifest key is not base64");
  const Sha256Digest digest = sha256(*der);
  std::string id;
  for (std::size_t i = 0; i < 16; ++i) {
    id += static_cast<char>('a' + (digest[i] >> 4));
    id += static_cast<char>('a' + (digest[i] & 0x0f));
  }
  return id;
}

// Texts handed from one thread to another, waited for with a deadline.
class Mailbox {
 public:
  void put(std::string text) {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(text));
    }
    changed_.notify_all();
  }
  // None at the deadline or once closed.
  std::optional<std::string> take(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline, [this] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    std::string text = std::move(items_.front());
    items_.pop_front();
    return text;
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> items_;
  bool closed_ = false;
};

// What the extension reports for a reply, as canonical JSON text (members sorted).
std::string reply(std::string status, std::optional<std::string> reason) {
  json::Object o{{"type", "brivanta.capture.reply.v1"},
                 {"requestId", "6F9619FF-8B86-4011-B42D-00C04FC964FF"},
                 {"status", std::move(status)}};
  if (reason) o.emplace("reason", *reason);
  return json::write(json::Object{{"reply", o}});
}

std::vector<std::string> texts(const std::vector<BridgeCaptureMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& message : messages) out.push_back(json::write(encode(message)));
  return out;
}

class ChromeNativeMessagingTest : public testing::Test {
 protected:
  const Clock::time_point deadline = Clock::now() + kTestLimit;
  test::TempDir temp;
  const fs::path configHome = temp.path() / "config";
  const fs::path bridgeRoot = temp.path() / "bridge";
  const fs::path extensionDir = temp.path() / "extension";

  Mailbox captures;  // to the extension: {"capture": …} or {"done": true}
  Mailbox outcomes;  // from the extension: {"reply": …} or {"error": …}
  std::unique_ptr<test::LoopbackHttpServer> server;

  std::mutex mutex;
  std::vector<BridgeCaptureMessage> staged;
  BridgeDecision decision = BridgeDecision::queuedForConfirmation();
  test::CapturedLog bridgeLog;
  std::unique_ptr<DevSocketBridgeTransport> app;

  void SetUp() override {
    fs::create_directories(temp.path() / "home");
    fs::create_directories(bridgeRoot);
    fs::permissions(bridgeRoot, fs::perms::owner_all);
    server = std::make_unique<test::LoopbackHttpServer>([this](const test::HttpRequest& request) {
      if (request.method == "GET" && request.path == "/next") {
        const auto next = captures.take(deadline);
        // Past the deadline the extension is told to stop asking.
        return test::HttpAnswer{200, next.value_or(R"({"done":true})")};
      }
      if (request.method == "POST" && request.path == "/reply") {
        outcomes.put(request.body);
        return test::HttpAnswer{200, "{}"};
      }
      return test::HttpAnswer{404, "{}"};
    });
    // A copy of the committed extension, told where this test listens.
    fs::copy(kExtensionSource, extensionDir, fs::copy_options::recursive);
    json::Value config = json::Object{{"server", server->origin()}};
    std::ofstream(extensionDir / "config.json") << json::write(config);
  }

  void TearDown() override {
    captures.close();
    outcomes.close();
  }

  // The app's listener as the app runs it: session token required, and only
  // the built host program admitted as a peer.
  void startApp() {
    app = std::make_unique<DevSocketBridgeTransport>(
        bridgeRoot / "com.brivanta.mac" / DevSocketBridgeTransport::socketFileName,
        [](int fd) { return BridgePeerVerifier::verifyExecutable(fd, kHostProgram); }, true);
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

  std::unique_ptr<test::HeadlessChromium> launchBrowser() {
    const auto program = test::HeadlessChromium::findProgram();
    if (!program) throw std::runtime_error("no Chromium found; scripts/install-deps.sh installs it");
    return std::make_unique<test::HeadlessChromium>(test::HeadlessChromium::Options{
        *program,
        configHome / "chromium",
        extensionDir,
        temp.path() / "chromium.log",
        {{"HOME", (temp.path() / "home").string()},
         {"XDG_CONFIG_HOME", configHome.string()},
         {"XDG_CACHE_HOME", (temp.path() / "cache").string()},
         {"BRIVANTA_BRIDGE_DIR", bridgeRoot.string()}},
    });
  }

  // Hands one capture to the extension and waits for what came back, as
  // canonical JSON text.
  std::optional<std::string> send(const json::Value& capture) {
    captures.put(json::write(json::Object{{"capture", capture}}));
    const auto outcome = outcomes.take(deadline);
    if (!outcome) return std::nullopt;
    return json::write(json::parse(*outcome));
  }
};

TEST_F(ChromeNativeMessagingTest, TheExtensionReachesTheAppThroughTheRealHost) {
  // The manifest as the app writes it, into the folder Chromium reads for
  // this profile (<user data dir>/NativeMessagingHosts).
  const std::string extensionId = extensionIdOf(extensionDir / "manifest.json");
  const auto written = ChromeCaptureSetup::installManifests(extensionId, kHostProgram, configHome);
  ASSERT_TRUE(fs::exists(configHome / "chromium" / "NativeMessagingHosts" / ChromeCaptureSetup::manifestFileName));
  ASSERT_FALSE(written.empty());

  startApp();
  const auto browser = launchBrowser();
  auto evidence = [&] { return "\nChromium's log:\n" + browser->logTail(); };

  // Accepted by the app.
  auto outcome = send(test::validMessage());
  ASSERT_TRUE(outcome) << "no reply from the extension" << evidence();
  EXPECT_EQ(*outcome, reply("queued_for_confirmation", std::nullopt)) << evidence();
  EXPECT_EQ(texts(stagedCaptures()), texts({test::validCapture()}));

  // Refused by the app, with its reason.
  decide(BridgeDecision::rejected("no weekly review is waiting for evidence"));
  outcome = send(test::validMessage());
  ASSERT_TRUE(outcome) << evidence();
  EXPECT_EQ(*outcome, reply("rejected", "no weekly review is waiting for evidence")) << evidence();
  EXPECT_EQ(stagedCaptures().size(), 2u);

  // No app running.
  app->stop();
  outcome = send(test::validMessage());
  ASSERT_TRUE(outcome) << evidence();
  EXPECT_EQ(*outcome, reply("app_unavailable", "Brivanta isn't running")) << evidence();

  // An invalid capture never reaches the running app.
  startApp();
  decide(BridgeDecision::queuedForConfirmation());
  json::Value invalid = test::validMessage();
  test::at(invalid, {"purpose"}) = "weekly_review";
  outcome = send(invalid);
  ASSERT_TRUE(outcome) << evidence();
  EXPECT_EQ(*outcome, reply("rejected", "purpose must be weekly_review.metrics")) << evidence();
  EXPECT_EQ(stagedCaptures().size(), 2u);

  captures.put(R"({"done":true})");
  EXPECT_EQ(bridgeLog.messages(log::domain::bridge), std::vector<std::string>{});
}

}  // namespace
}  // namespace bv
