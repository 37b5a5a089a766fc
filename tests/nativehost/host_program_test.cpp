/*
 * Starts the built host program as a child process, with a framed capture on its standard input,
 * and checks the framed reply on standard output, the standard error text and the exit status.
 * runHostProgram points the child at a temporary bridge folder through BRIVANTA_BRIDGE_DIR.
 * HostProgramTest::app starts the app's socket listener in that folder, admitting only the
 * expected executable as a peer. The listener records each capture under a mutex and answers with
 * a fixed decision. Tests that start no listener see the app as not running.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/app/peer_verifier.h"
#include "bridge/app/socket_transport.h"
#include "bridge/wire/capture_fixture.h"
#include "bridge/wire/frame.h"
#include "core/files/unique_fd.h"
#include "core/json/codec.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

// The POSIX process environment, copied with one variable changed into the child's.
extern char** environ;

namespace bv {
namespace {

namespace fs = std::filesystem;

struct HostRun {
  std::string stdoutBytes;
  std::string stderrBytes;
  int exitStatus = -1;
};

// Runs the built host program with `input` on its standard input and the
// bridge folder pointed at `bridgeRoot`.
HostRun runHostProgram(const std::string& input, const fs::path& bridgeRoot) {
  // The pipes are close-on-exec. The dup2 copies onto 0, 1 and 2 do not keep that flag, so the
  // child inherits only those three descriptors.
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    // Any inherited BRIVANTA_BRIDGE_DIR is dropped, so the child sees exactly one value, the
    // test's own.
    if (!std::string_view(*e).starts_with("BRIVANTA_BRIDGE_DIR=")) environment.emplace_back(*e);
  }
  environment.push_back("BRIVANTA_BRIDGE_DIR=" + bridgeRoot.string());
  std::vector<char*> envp;
  // envp points into the environment strings, which must stay alive until posix_spawn returns.
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = BV_NATIVE_HOST_PATH;
  char* argv[] = {program.data(), nullptr};

  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent keeps only stdin's write end and the two read ends. It closes the child's ends, or
  // its own copies would hold the pipes open and the reads below would never see end of file.
  UniqueFd inWrite(in[1]), outRead(out[0]), errRead(err[0]);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The throw comes after the descriptors are wrapped or closed, so a failed spawn still releases
  // them.
  if (spawned != 0) throw std::runtime_error("cannot start the host program");

  BridgeFrame::writeExact(inWrite.get(), input);
  // Closing stdin after the whole input ends it. The host then sees end of file, which is what the
  // truncated-input case relies on.
  inWrite.reset();

  HostRun run;
  // Both output pipes are polled together, so neither can fill up and stall the child while the
  // parent waits on the other.
  pollfd entries[2] = {{outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}};
  std::string* sinks[2] = {&run.stdoutBytes, &run.stderrBytes};
  int open = 2;
  while (open > 0) {
    ::poll(entries, 2, -1);
    for (int i = 0; i < 2; ++i) {
      if (entries[i].fd < 0 || entries[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(entries[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        // A read of 0 or an error retires the pipe. poll ignores a negative fd, and the loop ends
        // once both pipes are retired.
        entries[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // -1 when the child did not exit normally, for example when it was killed by a signal.
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The first 4 bytes are the length header and must equal the number of remaining bytes, so stdout
// holds exactly one frame, which is then parsed.
json::Value replyOf(const HostRun& run) {
  EXPECT_GE(run.stdoutBytes.size(), 4u);
  EXPECT_EQ(BridgeFrame::decodeLength(run.stdoutBytes.substr(0, 4)), run.stdoutBytes.size() - 4);
  return json::parse(run.stdoutBytes.substr(4));
}

json::Value reply(std::string status, std::optional<std::string> reason,
                  std::string requestId = "6F9619FF-8B86-4011-B42D-00C04FC964FF") {
  json::Object o{
      {"type", "brivanta.capture.reply.v1"}, {"requestId", std::move(requestId)}, {"status", std::move(status)}};
  if (reason) o.emplace("reason", *reason);
  return o;
}

class HostProgramTest : public testing::Test {
 protected:
  test::TempDir bridgeRoot;
  const std::string capture = BridgeFrame::encode(test::text(test::validMessage()));
  std::mutex mutex;
  std::vector<BridgeCaptureMessage> received;
  test::CapturedLog capturedLog;

  std::vector<BridgeCaptureMessage> capturesReceived() {
    std::lock_guard lock(mutex);
    return received;
  }
  std::vector<std::string> logged() const { return capturedLog.messages(log::domain::bridge); }

  // The app's listener as the app runs it: session token, and only the
  // shipped host program admitted (here: `expectedPeer`).
  std::unique_ptr<DevSocketBridgeTransport> app(BridgeDecision decision, fs::path expectedPeer = BV_NATIVE_HOST_PATH) {
    // The socket sits under the temporary folder, and the verifier admits only a peer whose
    // executable is expectedPeer.
    auto transport = std::make_unique<DevSocketBridgeTransport>(
        bridgeRoot.path() / "com.brivanta.mac" / "bv-bridge.sock",
        [expectedPeer](int fd) { return BridgePeerVerifier::verifyExecutable(fd, expectedPeer); }, true);
    // The handler stores every capture and answers with the same decision. It shares received with
    // capturesReceived under the mutex, because the transport calls it.
    transport->start([this, decision](const BridgeCaptureMessage& message) {
      std::lock_guard lock(mutex);
      received.push_back(message);
      return decision;
    });
    return transport;
  }
};

TEST_F(HostProgramTest, HandsAValidCaptureToTheRunningApp) {
  auto listener = app(BridgeDecision::queuedForConfirmation());
  const HostRun run = runHostProgram(capture, bridgeRoot.path());
  EXPECT_EQ(replyOf(run), reply("queued_for_confirmation", std::nullopt));
  // The host writes one diagnostic line on stderr for the valid capture.
  EXPECT_EQ(run.stderrBytes, "host: fields=3\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(capturesReceived(), std::vector<BridgeCaptureMessage>{test::validCapture()});
  EXPECT_EQ(logged(), std::vector<std::string>{});
}

TEST_F(HostProgramTest, CarriesTheAppsRejection) {
  auto listener = app(BridgeDecision::rejected("no run is waiting for metrics"));
  EXPECT_EQ(replyOf(runHostProgram(capture, bridgeRoot.path())), reply("rejected", "no run is waiting for metrics"));
}

TEST_F(HostProgramTest, SaysWhenTheAppIsNotRunning) {
  // No listener was started, so the host answers app_unavailable and still exits with 0.
  const HostRun run = runHostProgram(capture, bridgeRoot.path());
  EXPECT_EQ(replyOf(run), reply("app_unavailable", "Brivanta isn't running"));
  EXPECT_EQ(run.stderrBytes, "host: fields=3\n");
  EXPECT_EQ(run.exitStatus, 0);
}

TEST_F(HostProgramTest, AnAppExpectingAnotherProgramRefusesTheHost) {
  // The listener expects /bin/sh, so the real host is refused. It replies "bridge connection
  // failed", no capture arrives, and the app logs the refusal.
  auto listener = app(BridgeDecision::queuedForConfirmation(), "/bin/sh");
  EXPECT_EQ(replyOf(runHostProgram(capture, bridgeRoot.path())), reply("rejected", "bridge connection failed"));
  EXPECT_TRUE(capturesReceived().empty());
  EXPECT_EQ(logged(), std::vector<std::string>{"Brivanta bridge: peer refused (executable)"});
}

TEST_F(HostProgramTest, AnswersInputItCannotRead) {
  // Two bytes, shorter than the 4-byte header. The reply uses the all-zero requestId because none
  // could be read, and nothing goes to stderr.
  const HostRun run = runHostProgram(std::string("\x07\x00", 2), bridgeRoot.path());
  EXPECT_EQ(replyOf(run), reply("rejected", "truncated message", "00000000-0000-0000-0000-000000000000"));
  EXPECT_EQ(run.stderrBytes, "");
  EXPECT_EQ(run.exitStatus, 0);
}

}  // namespace
}  // namespace bv
