/*
 * Tests DevBridgeClient against real DevSocketBridgeTransport instances and scripted socket
 * servers under a temporary root. Each App listens at root/<identity>/bv-bridge.sock and counts
 * the captures it receives, so a test can tell which app, if any, the client reached. The cases
 * cover the search over candidate paths, token handling, the mapping of reply statuses, time-outs
 * and path checks.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "bridge/app/scripted_app.h"
#include "bridge/app/socket_transport.h"
#include "bridge/wire/bridge_client.h"
#include "bridge/wire/capture_fixture.h"
#include "bridge/wire/unix_socket.h"
#include "core/files/atomic_write.h"
#include "core/files/read_file.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// An app of one identity under a shared root, answering with a fixed decision.
struct App {
  fs::path socketPath;
  std::mutex mutex;
  int captures = 0;
  std::unique_ptr<DevSocketBridgeTransport> transport;

  App(const fs::path& root, std::string_view identity, BridgeDecision decision)
      : socketPath(root / identity / "bv-bridge.sock") {
    transport = std::make_unique<DevSocketBridgeTransport>(
        socketPath, [](int) { return true; }, true);
    // The handler runs for each capture that reaches the app and answers with the fixed decision;
    // the mutex guards the count.
    transport->start([this, decision](const BridgeCaptureMessage&) {
      std::lock_guard lock(mutex);
      ++captures;
      return decision;
    });
  }
  // Reads the count under the same lock the handler takes.
  int captureCount() {
    std::lock_guard lock(mutex);
    return captures;
  }
  fs::path tokenPath() const { return DevSocketBridgeTransport::tokenPath(socketPath); }
};

class BridgeClientTest : public testing::Test {
 protected:
  test::TempDir temp;
  fs::path root = temp.path();
  BridgeCaptureMessage message = test::validCapture();

  // The two known identities in search order, main app first.
  std::vector<fs::path> candidates() {
    return {root / "com.brivanta.mac" / "bv-bridge.sock", root / "com.brivanta.mac.hosted-preview" / "bv-bridge.sock"};
  }
};

TEST_F(BridgeClientTest, NoAppRunningIsUnavailable) {
  // Neither paths with no socket nor an empty list yields a connection.
  EXPECT_EQ(DevBridgeClient::sendToRunningApp(message, candidates()), BridgeClientResult::appUnavailable());
  EXPECT_EQ(DevBridgeClient::sendToRunningApp(message, {}), BridgeClientResult::appUnavailable());
}

TEST_F(BridgeClientTest, AStaleSocketIsPassedOver) {
  {
    App ended(root, "com.brivanta.mac", BridgeDecision::queuedForConfirmation());
    // An app that ended without stopping leaves its socket file behind.
    const auto stale = ended.socketPath;
    // Resetting stops the transport; binding a fresh socket that never listens then leaves a
    // socket file at the path that refuses connections.
    ended.transport.reset();
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    const auto address = unixSocketAddress(stale);
    ASSERT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address->address), address->length), 0);
  }
  App preview(root, "com.brivanta.mac.hosted-preview", BridgeDecision::queuedForConfirmation());
  // The client passes over the refused first path and reaches the preview app.
  EXPECT_EQ(DevBridgeClient::sendToRunningApp(message, candidates()), BridgeClientResult::queuedForConfirmation());
  EXPECT_EQ(preview.captureCount(), 1);
}

TEST_F(BridgeClientTest, TheFirstAppsRejectionEndsTheSearch) {
  App first(root, "com.brivanta.mac", BridgeDecision::rejected("no run is waiting for metrics"));
  App second(root, "com.brivanta.mac.hosted-preview", BridgeDecision::queuedForConfirmation());
  // A rejection is an answer, so the second app is never tried.
  EXPECT_EQ(DevBridgeClient::sendToRunningApp(message, candidates()),
            BridgeClientResult::rejected("no run is waiting for metrics"));
  EXPECT_EQ(second.captureCount(), 0);
}

TEST_F(BridgeClientTest, TheTokenFileIsReadTrimmed) {
  App app(root, "com.brivanta.mac", BridgeDecision::queuedForConfirmation());
  const std::string token = readFile(app.tokenPath());
  // A trailing newline in the token file must not change the token; with nullopt, send reads the
  // file beside the socket.
  writeFileAtomically(app.tokenPath(), token + "\n");
  EXPECT_EQ(DevBridgeClient::send(message, app.socketPath, std::nullopt), BridgeClientResult::queuedForConfirmation());
}

TEST_F(BridgeClientTest, AMissingOrWrongTokenFailsTheConnection) {
  App app(root, "com.brivanta.mac", BridgeDecision::queuedForConfirmation());
  const std::string token = readFile(app.tokenPath());
  // A wrong token and an empty one both fail the same way as a broken connection.
  EXPECT_EQ(DevBridgeClient::send(message, app.socketPath, std::string(64, 'a')),
            BridgeClientResult::rejected("bridge connection failed"));
  EXPECT_EQ(DevBridgeClient::send(message, app.socketPath, std::string()),
            BridgeClientResult::rejected("bridge connection failed"));
  // A file holding only whitespace trims to nothing and fails too, and no capture reaches the app
  // in any of these cases.
  writeFileAtomically(app.tokenPath(), " \n");
  EXPECT_EQ(DevBridgeClient::send(message, app.socketPath, std::nullopt),
            BridgeClientResult::rejected("bridge connection failed"));
  EXPECT_EQ(app.captureCount(), 0);
  // The token the app made still works when given.
  EXPECT_EQ(DevBridgeClient::send(message, app.socketPath, token), BridgeClientResult::queuedForConfirmation());
}

TEST_F(BridgeClientTest, RepliesMapToResults) {
  struct Case {
    std::optional<std::string> reply;
    BridgeClientResult result;
  };
  // Only these three statuses map to their own results: a given reason is used, the status name
  // stands in otherwise, and a reason on a queued result is ignored. Any other reply, including
  // accepted, bad JSON or silence, reads as a connection failure.
  const Case cases[] = {
      {R"({"status":"rejected"})", BridgeClientResult::rejected("rejected")},
      {R"({"status":"rejected","reason":"stale capture"})", BridgeClientResult::rejected("stale capture")},
      {R"({"status":"app_unavailable"})", BridgeClientResult::appUnavailable()},
      {R"({"status":"queued_for_confirmation","reason":"ignored"})", BridgeClientResult::queuedForConfirmation()},
      {R"({"status":"accepted"})", BridgeClientResult::rejected("bridge connection failed")},
      {"not json", BridgeClientResult::rejected("bridge connection failed")},
      // Accepts and never answers: the client's receive time-out ends the wait.
      {std::nullopt, BridgeClientResult::rejected("bridge connection failed")},
  };
  int i = 0;
  for (const auto& c : cases) {
    // Each case gets its own socket path, so one ScriptedApp never collides with the one before
    // it.
    const fs::path socketPath = root / ("app" + std::to_string(i++)) / "bv-bridge.sock";
    test::ScriptedApp app(socketPath, c.reply);
    // The 200 ms ioTimeout keeps the silent case short.
    EXPECT_EQ(DevBridgeClient::send(message, socketPath, "token", {.ioTimeout = 200ms}), c.result)
        << c.reply.value_or("(no reply)");
  }
}

TEST_F(BridgeClientTest, AnAppThatHasNotAnsweredByTheDeadlineIsUnavailable) {
  // Every byte comes well within the time-out of its read; only the whole
  // exchange can run out of time.
  const std::string queued = R"({"status":"queued_for_confirmation"})";
  struct Case {
    std::chrono::milliseconds pace;
    std::chrono::milliseconds deadline;
    BridgeClientResult result;
  };
  // At 20 ms a byte, the 36-byte reply takes about 720 ms, well past the 150 ms deadline. At 1 ms
  // a byte it takes about 36 ms, well within 10 s.
  const Case cases[] = {
      {20ms, 150ms, BridgeClientResult::appUnavailable()},
      {1ms, 10s, BridgeClientResult::queuedForConfirmation()},
  };
  int i = 0;
  for (const auto& c : cases) {
    const fs::path socketPath = root / ("app" + std::to_string(i++)) / "bv-bridge.sock";
    test::ScriptedApp app(socketPath, queued, c.pace);
    EXPECT_EQ(DevBridgeClient::send(message, socketPath, "token", {.ioTimeout = 5s, .deadline = c.deadline}), c.result)
        << c.deadline.count();
  }

  // The deadline covers the whole search: an app that used it up leaves none for the next path.
  const fs::path slow = root / "slow" / "bv-bridge.sock";
  test::ScriptedApp app(slow, queued, 20ms);
  App next(root, "next", BridgeDecision::queuedForConfirmation());
  // The slow app uses up the 150 ms deadline, so the client returns unavailable without trying the
  // next path.
  EXPECT_EQ(DevBridgeClient::sendToRunningApp(message, {slow, next.socketPath}, {.ioTimeout = 5s, .deadline = 150ms}),
            BridgeClientResult::appUnavailable());
  EXPECT_EQ(next.captureCount(), 0);
}

TEST_F(BridgeClientTest, RefusesPathsItCannotTrust) {
  // A 104-character path is refused as too long before any connection is tried.
  EXPECT_EQ(DevBridgeClient::send(message, "/" + std::string(103, 's'), std::nullopt),
            BridgeClientResult::rejected("bridge socket path is too long"));

  // A folder others may write to could hold anyone's socket: the token is not sent there.
  App app(root, "com.brivanta.mac", BridgeDecision::queuedForConfirmation());
  // At 0755 the folder no longer counts as private, so the client refuses before sending and no
  // capture arrives.
  fs::permissions(app.socketPath.parent_path(), fs::perms(0755));
  EXPECT_EQ(DevBridgeClient::send(message, app.socketPath, std::nullopt),
            BridgeClientResult::rejected("bridge folder is not private"));
  EXPECT_EQ(app.captureCount(), 0);
}

}  // namespace
}  // namespace bv
