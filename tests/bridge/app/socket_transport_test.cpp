/*
 * Exercises the development socket transport over a real Unix socket in a temporary folder. Each
 * test builds a transport, starts it with a handler that records captures under a mutex, and talks
 * to it through raw peers that send a token frame, then a capture frame, then read one reply.
 * Options shorten the I/O timeout to 300 ms and let tests inject the accept call, the random
 * source, the connection deadline and the pool size. Assertions check file modes, replies, what
 * the handler saw and the bridge log lines captured per test; peer checks, token comparison and
 * the XPC transport that never starts are tested alongside.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "bridge/app/bridge_error.h"
#include "bridge/app/peer_verifier.h"
#include "bridge/app/session_token.h"
#include "bridge/app/socket_peer.h"
#include "bridge/app/socket_transport.h"
#include "bridge/wire/capture_fixture.h"
#include "core/crypto/random.h"
#include "core/files/read_file.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Masks to the permission bits only, so a directory whose st_mode is 040700 compares as 0700;
// lstat makes a symbolic link report its own mode rather than its target's. A failed lstat records
// a failure and returns 0 from the zeroed struct.
mode_t modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Returns the error that start throws; if start returns normally the test is marked failed here.
BridgeError startError(DevSocketBridgeTransport& transport) {
  try {
    transport.start([](const BridgeCaptureMessage&) { return BridgeDecision::queuedForConfirmation(); });
  } catch (const BridgeError& error) {
    return error;
  }
  ADD_FAILURE() << "start did not fail";
  return BridgeError::alreadyRunning();
}

// Paths are fixed per test under a fresh temporary folder, so the token and socket of one test
// never meet another's.
class SocketTransportTest : public testing::Test {
 protected:
  test::TempDir temp;
  fs::path directory = temp.path() / "com.brivanta.mac";
  fs::path socketPath = directory / "bv-bridge.sock";
  fs::path tokenPath = directory / "bv-bridge.token";

  // The handler runs on the transport's connection threads while the test thread reads
  // captureCount, so `received` is only touched under `mutex`.
  test::CapturedLog capturedLog;
  std::mutex mutex;
  std::vector<BridgeCaptureMessage> received;

  // 300 ms keeps the timeout tests short while leaving each normal exchange ample time.
  BridgeSocketOptions options() {
    BridgeSocketOptions o;
    o.ioTimeout = 300ms;
    return o;
  }

  // The default peer check admits every peer, so tests not about peer checks reach the token and
  // capture stages.
  std::unique_ptr<DevSocketBridgeTransport> make(
      BridgePeerCheck check = [](int) { return true; }, std::optional<BridgeSocketOptions> o = std::nullopt) {
    return std::make_unique<DevSocketBridgeTransport>(socketPath, std::move(check), true, o ? *o : options());
  }

  // Records every capture it is given before answering with the same fixed decision, whatever the
  // message.
  BridgeCaptureHandler answering(BridgeDecision decision) {
    return [this, decision](const BridgeCaptureMessage& message) {
      std::lock_guard lock(mutex);
      received.push_back(message);
      return decision;
    };
  }

  std::unique_ptr<DevSocketBridgeTransport> started(BridgePeerCheck check = [](int) { return true; }) {
    auto transport = make(std::move(check));
    transport->start(answering(BridgeDecision::queuedForConfirmation()));
    return transport;
  }

  // Read afresh on every call, since each start writes a new token to this file.
  std::string token() { return readFile(tokenPath); }

  std::vector<std::string> logged() const { return capturedLog.messages(log::domain::bridge); }
  // The bridge's records after the first `count`.
  std::vector<std::string> loggedAfter(size_t count) const {
    std::vector<std::string> all = logged();
    // The clamp keeps the erase inside the vector: with 3 records and a count of 5 the result is
    // empty instead of running past the end.
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(count, all.size())));
    return all;
  }

  // Taken under the same lock the handler uses, so a count read mid-exchange never sees a
  // half-done push_back.
  size_t captureCount() {
    std::lock_guard lock(mutex);
    return received.size();
  }

  // Token, capture, reply. A refused peer may find the connection closed
  // before its token or its capture goes out; that reads as no reply.
  std::optional<BridgeAppReply> exchange(const std::string& capture) {
    // The peer lives only for this call, so its connection closes on return and the transport's
    // connection thread can finish.
    test::SocketPeer peer(socketPath);
    if (!peer.trySendToken(token()) || !peer.trySendFrame(capture)) return std::nullopt;
    return peer.reply();
  }
};

// The inner scope destroys the first transport before the second starts; with both alive the
// second start would fail as the socket is in use.
TEST_F(SocketTransportTest, StartMakesAPrivateSocketAndAFreshToken) {
  std::string firstToken;
  {
    auto transport = started();
    EXPECT_EQ(modeOf(directory), 0700u);
    EXPECT_EQ(modeOf(socketPath), 0600u);
    EXPECT_EQ(modeOf(tokenPath), 0600u);
    firstToken = token();
    // 64 lowercase hex characters, the form every token must take here.
    EXPECT_EQ(firstToken.size(), 64u);
    EXPECT_EQ(firstToken.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  auto second = started();
  EXPECT_NE(token(), firstToken);
}

TEST_F(SocketTransportTest, AValidCaptureGetsTheHandlersDecision) {
  struct Case {
    BridgeDecision decision;
    BridgeAppReply reply;
  };
  const Case cases[] = {
      {BridgeDecision::queuedForConfirmation(), {BridgeReplyStatus::queuedForConfirmation, std::nullopt}},
      {BridgeDecision::rejected("no run is waiting for metrics"),
       {BridgeReplyStatus::rejected, "no run is waiting for metrics"}},
  };
  // Each case gets its own transport, destroyed at the end of its iteration, so the next one can
  // bind the same path.
  for (const auto& c : cases) {
    auto transport = make();
    transport->start(answering(c.decision));
    EXPECT_EQ(exchange(test::text(test::validMessage())), c.reply);
  }
  // Both cases sent the same message, so checking the first entry covers what reached the handler.
  ASSERT_EQ(captureCount(), 2u);
  EXPECT_EQ(received[0], test::validCapture());
}

TEST_F(SocketTransportTest, AHandlerThatFailsRejectsTheCapture) {
  auto transport = make();
  // The exception text never reaches the peer; the reply carries only the generic reason.
  transport->start([](const BridgeCaptureMessage&) -> BridgeDecision { throw std::runtime_error("staging failed"); });
  EXPECT_EQ(exchange(test::text(test::validMessage())),
            (BridgeAppReply{BridgeReplyStatus::rejected, "invalid capture"}));
}

// Each case is sent raw after a valid token, so the refusal comes from the capture stage, and the
// handler count stays at zero throughout.
TEST_F(SocketTransportTest, BadCapturesAreRejectedWithoutReachingTheHandler) {
  auto transport = started();
  json::Value wrongPurpose = test::validMessage();
  test::at(wrongPurpose, {"purpose"}) = "marketing";
  struct Case {
    std::string frame;
    std::string reason;
  };
  const Case cases[] = {
      {BridgeFrame::encode(std::string(40000, ' ')), "message too large (40000 bytes)"},
      {BridgeFrame::encode(test::text(wrongPurpose)), "purpose must be weekly_review.metrics"},
      {BridgeFrame::encode("{\"type\":"), "malformed JSON"},
      {std::string(4, '\0'), "empty message"},
  };
  for (const auto& c : cases) {
    test::SocketPeer peer(socketPath);
    peer.sendToken(token());
    peer.sendRaw(c.frame);
    EXPECT_EQ(peer.reply(), (BridgeAppReply{BridgeReplyStatus::rejected, c.reason})) << c.reason;
  }
  EXPECT_EQ(captureCount(), 0u);
}

// Only the token goes out, so the capture read waits out the 300 ms I/O timeout and the peer gets
// the timed-out rejection.
TEST_F(SocketTransportTest, APeerThatSendsNothingTimesOut) {
  auto transport = started();
  test::SocketPeer peer(socketPath);
  peer.sendToken(token());
  EXPECT_EQ(peer.reply(), (BridgeAppReply{BridgeReplyStatus::rejected, "message timed out"}));
}

// Each byte comes 20 ms after the last, well inside the 5 s I/O timeout, but the whole frame
// outlasts the 400 ms connection deadline: a 100-byte frame would take about 2 s.
TEST_F(SocketTransportTest, APeerThatTricklesBytesMeetsTheConnectionDeadline) {
  BridgeSocketOptions o = options();
  o.ioTimeout = 5s;  // every byte arrives well within this
  o.connectionDeadline = 400ms;
  auto transport = make([](int) { return true; }, o);
  transport->start(answering(BridgeDecision::queuedForConfirmation()));

  test::SocketPeer peer(socketPath);
  peer.sendToken(token());
  const std::string frame = BridgeFrame::encode(test::text(test::validMessage()));
  std::atomic<bool> done = false;
  std::thread trickler([&] {
    // Stops at the end of the frame, when the reply has come, or at the first send that fails;
    // MSG_NOSIGNAL makes a send on a closed socket return an error instead of raising SIGPIPE in
    // the test process.
    for (size_t i = 0; i < frame.size() && !done; ++i) {
      if (::send(peer.fd(), &frame[i], 1, MSG_NOSIGNAL) != 1) break;
      std::this_thread::sleep_for(20ms);
    }
  });
  const auto reply = peer.reply();
  // Set before the join so the trickler stops promptly instead of sending the rest of the frame.
  done = true;
  trickler.join();
  EXPECT_EQ(reply, (BridgeAppReply{BridgeReplyStatus::rejected, "message timed out"}));
  EXPECT_EQ(captureCount(), 0u);
}

TEST_F(SocketTransportTest, AWrongTokenGetsNoReply) {
  auto transport = started();
  const std::string good = token();
  std::string flipped = good;
  // Replacing character 10 with whichever of 'a' or 'b' it is not always changes the token, and
  // the four candidates cover a changed, an empty, a one-short and a one-long token.
  flipped[10] = flipped[10] == 'a' ? 'b' : 'a';
  const std::string presented[] = {flipped, "", good.substr(0, 63), good + "0"};
  for (const auto& candidate : presented) {
    test::SocketPeer peer(socketPath);
    peer.sendToken(candidate);
    // The transport may close before this frame goes out, so the result is ignored; only the
    // missing reply matters.
    peer.trySendFrame(test::text(test::validMessage()));
    EXPECT_EQ(peer.reply(), std::nullopt) << candidate;
  }
  // No auth frame at all: the capture is read as one and refused.
  {
    test::SocketPeer peer(socketPath);
    peer.sendFrame(test::text(test::validMessage()));
    EXPECT_EQ(peer.reply(), std::nullopt);
  }
  EXPECT_EQ(captureCount(), 0u);
  // Five refusals: the four wrong tokens plus the connection with no auth frame, each logged once
  // with the same line.
  EXPECT_EQ(logged(), std::vector<std::string>(5, "Brivanta bridge: peer refused (invalid session token)"));
}

TEST_F(SocketTransportTest, TheRealPeerCheckAdmitsOnlyTheExpectedProgram) {
  // The peer is this test process, so the real executable check admits it only when it expects
  // this binary.
  const fs::path self = fs::read_symlink("/proc/self/exe");
  struct Case {
    fs::path expected;
    bool admitted;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {self, true, {}},
      {"/bin/sh", false, {"Brivanta bridge: peer refused (executable)"}},
      {temp.path() / "missing-host", false, {"Brivanta bridge: peer refused (host program missing)"}},
  };
  for (const auto& c : cases) {
    // Counting the records first lets each case compare only the lines its own connection
    // produced.
    const size_t before = logged().size();
    auto transport =
        started([expected = c.expected](int fd) { return BridgePeerVerifier::verifyExecutable(fd, expected); });
    const auto reply = exchange(test::text(test::validMessage()));
    EXPECT_EQ(reply.has_value(), c.admitted) << c.expected;
    EXPECT_EQ(loggedAfter(before), c.log);
  }
  // Only the admitting case reached the handler.
  EXPECT_EQ(captureCount(), 1u);
}

TEST_F(SocketTransportTest, ThePeerUserMustBeOurs) {
  struct Case {
    uid_t expected;
    bool admitted;
  };
  // The socketpair's other end belongs to this process, so its uid is always geteuid(); expecting
  // geteuid() + 1 must fail.
  const Case cases[] = {{::geteuid(), true}, {::geteuid() + 1, false}};
  for (const auto& c : cases) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // `b` stays open for the check, so the peer end exists when credentials are read from `a`.
    UniqueFd a(fds[0]), b(fds[1]);
    const size_t before = logged().size();
    EXPECT_EQ(BridgePeerVerifier::verifySameUser(a.get(), c.expected), c.admitted);
    const std::vector<std::string> expectedLog =
        c.admitted ? std::vector<std::string>{} : std::vector<std::string>{"Brivanta bridge: peer refused (uid)"};
    EXPECT_EQ(loggedAfter(before), expectedLog);
  }
}

// A process of another user (it needs root to become one) gets no reply.
TEST_F(SocketTransportTest, AnotherUsersProcessGetsNoReply) {
  // Becoming another user needs root, so without it the test is skipped.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  auto transport = started([](int fd) { return BridgePeerVerifier::verifySameUser(fd); });
  // Let the other user reach the socket; the listener checks the folder only when it starts.
  ASSERT_EQ(::chmod(temp.path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(directory.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(socketPath.c_str(), 0666), 0);
  // Frames and address are prepared before fork so the child only makes system calls.
  const std::string frames = BridgeFrame::encode(json::write(encode(BridgeAuthFrame{token()}))) +
                             BridgeFrame::encode(test::text(test::validMessage()));
  const auto address = unixSocketAddress(socketPath);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    const gid_t nobodyGroup = 65534;
    // Groups are dropped first, then the group id, then the user id; once the user id is no longer
    // root, the group calls would fail.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(nobodyGroup, nobodyGroup, nobodyGroup) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0) {
      ::_exit(10);
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address->address), address->length) != 0) ::_exit(11);
    // The listener may refuse and close before the frames are all written.
    if (::send(fd, frames.data(), frames.size(), MSG_NOSIGNAL) < 0) {
      ::_exit(errno == EPIPE || errno == ECONNRESET ? 0 : 12);
    }
    char byte;
    // 0 bytes means the connection was closed, counted as success; any reply byte exits with 1.
    const ssize_t n = ::read(fd, &byte, 1);
    ::_exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 1);  // 0: closed without a reply
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Guards against a child killed by a signal, whose exit status would not mean anything.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(captureCount(), 0u);
  // The only log line is the uid refusal, so the transport refused the peer before reading its
  // token.
  EXPECT_EQ(logged(), std::vector<std::string>{"Brivanta bridge: peer refused (uid)"});
}

TEST_F(SocketTransportTest, StartingTwiceFailsAndChangesNothing) {
  auto transport = started();
  const std::string before = token();
  const BridgeError error = startError(*transport);
  EXPECT_EQ(error, BridgeError::alreadyRunning());
  EXPECT_EQ(error.description(), "bridge transport is already running");
  // The failed second start left the token file and the listener as they were.
  EXPECT_EQ(token(), before);
  EXPECT_TRUE(exchange(test::text(test::validMessage())).has_value());
}

TEST_F(SocketTransportTest, ALongSocketPathFailsAndLeavesNoToken) {
  // The total must be 104: temp path, '/', the folder name, then '/' and the 14-character socket
  // name, hence the subtraction of 1 + 15; with a 30-character temp path the folder is 58 'd's and
  // 30 + 1 + 58 + 1 + 14 = 104.
  directory = temp.path() / std::string(104 - temp.path().native().size() - 1 - 15, 'd');
  socketPath = directory / "bv-bridge.sock";
  ASSERT_EQ(socketPath.native().size(), 104u);
  auto transport = make();
  const BridgeError error = startError(*transport);
  EXPECT_EQ(error, BridgeError::socket("socket path is too long"));
  EXPECT_EQ(error.description(), "socket error: socket path is too long");
  // The start failed before writing a token, so nothing is left behind.
  EXPECT_FALSE(fs::exists(directory / "bv-bridge.token"));
  EXPECT_FALSE(transport->isRunning());
}

TEST_F(SocketTransportTest, StopRemovesTheSocketAndTheToken) {
  auto transport = started();
  const std::string firstToken = token();
  transport->stop();
  EXPECT_FALSE(fs::exists(socketPath));
  EXPECT_FALSE(fs::exists(tokenPath));
  // The socket file is gone, so a new peer cannot connect.
  EXPECT_FALSE(test::SocketPeer(socketPath).connected());

  // The same object starts again after stop, with a new token.
  transport->start(answering(BridgeDecision::queuedForConfirmation()));
  EXPECT_NE(token(), firstToken);
  EXPECT_TRUE(exchange(test::text(test::validMessage())).has_value());
}

TEST_F(SocketTransportTest, ASecondCopyDoesNotTakeOverTheSocket) {
  auto first = started();
  const std::string firstToken = token();
  auto second = make();
  const BridgeError error = startError(*second);
  // The running first copy keeps its token and keeps serving.
  EXPECT_EQ(error, BridgeError::bind("socket in use by another running copy of Brivanta"));
  EXPECT_EQ(token(), firstToken);
  EXPECT_TRUE(exchange(test::text(test::validMessage())).has_value());

  first->stop();
  // Once the first copy stops, the second one can take the path.
  second->start(answering(BridgeDecision::queuedForConfirmation()));
  EXPECT_TRUE(exchange(test::text(test::validMessage())).has_value());
}

TEST_F(SocketTransportTest, NoSecureRandomnessNoListener) {
  struct Case {
    std::function<std::string(size_t)> randomBytes;
    std::string text;
  };
  // One source throws and one returns 8 bytes; each must stop start with a socket error and leave
  // neither token nor socket.
  const Case cases[] = {
      {[](size_t) -> std::string { throw SecureRandomError("getrandom failed: Function not implemented"); },
       "cannot create session token: getrandom failed: Function not implemented"},
      {[](size_t) { return std::string(8, 'x'); }, "cannot create session token: the random source gave too few bytes"},
  };
  for (const auto& c : cases) {
    BridgeSocketOptions o = options();
    o.randomBytes = c.randomBytes;
    auto transport = make([](int) { return true; }, o);
    EXPECT_EQ(startError(*transport), BridgeError::socket(c.text));
    EXPECT_FALSE(transport->isRunning());
    EXPECT_FALSE(fs::exists(tokenPath));
    EXPECT_FALSE(fs::exists(socketPath));
  }
  // The lock was let go: a sound start works.
  EXPECT_TRUE(started()->isRunning());
}

TEST_F(SocketTransportTest, TheFolderMustBePrivate) {
  // A folder of our own with a loose mode is tightened, as start always sets 0700.
  fs::create_directories(directory);
  fs::permissions(directory, fs::perms(0755));
  // The returned transport is a temporary destroyed at the end of this statement; only the
  // tightened mode is checked.
  started();
  EXPECT_EQ(modeOf(directory), 0700u);

  // A symbolic link in its place is refused.
  const fs::path elsewhere = temp.path() / "elsewhere";
  fs::create_directory(elsewhere);
  fs::permissions(elsewhere, fs::perms(0700));
  // The symbolic link points at a private folder, so the refusal rests on it being a link, not on
  // its mode.
  fs::remove_all(directory);
  fs::create_directory_symlink(elsewhere, directory);
  auto transport = make();
  const BridgeError error = startError(*transport);
  EXPECT_EQ(error.kind(), BridgeError::Kind::socket);
  EXPECT_NE(error.text().find("symbolic link"), std::string::npos) << error.text();
  // Nothing was written through the link into its target.
  EXPECT_FALSE(fs::exists(elsewhere / "bv-bridge.token"));
}

TEST_F(SocketTransportTest, TransientAcceptErrorsDoNotEndTheLoop) {
  std::mutex failuresMutex;
  // Each accept call takes the next error from the front until the list is empty, then the real
  // accept4 is used, so the loop must retry through all seven.
  std::deque<int> failures = {ECONNABORTED, EMFILE, ENFILE, ENOBUFS, ENOMEM, EPROTO, EINVAL};
  BridgeSocketOptions o = options();
  o.accept = [&](int listenFd) {
    {
      std::lock_guard lock(failuresMutex);
      if (!failures.empty()) {
        errno = failures.front();
        failures.pop_front();
        return -1;
      }
    }
    return ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  };
  auto transport = make([](int) { return true; }, o);
  transport->start(answering(BridgeDecision::queuedForConfirmation()));

  EXPECT_EQ(exchange(test::text(test::validMessage())),
            (BridgeAppReply{BridgeReplyStatus::queuedForConfirmation, std::nullopt}));
  EXPECT_TRUE(failures.empty());
  // Only the unexpected one is worth a line.
  EXPECT_EQ(logged(), std::vector<std::string>{"Brivanta bridge: accept failed (errno 22); accepting again in 1 s"});
}

TEST_F(SocketTransportTest, ConnectionsAreHandledByABoundedPool) {
  BridgeSocketOptions o = options();
  // Two handlers at most; the long I/O timeout keeps the exchanges from timing out while handlers
  // are held at the gate.
  o.maxConnections = 2;
  o.ioTimeout = 5s;
  auto transport = make([](int) { return true; }, o);

  std::mutex gateMutex;
  std::condition_variable gateChanged;
  bool open = false;
  int inside = 0;
  int mostInside = 0;
  transport->start([&](const BridgeCaptureMessage&) {
    std::unique_lock lock(gateMutex);
    // Records the peak number of handlers inside at once and wakes the test thread waiting for it
    // to reach 2.
    mostInside = std::max(mostInside, ++inside);
    gateChanged.notify_all();
    // Every handler waits here until the test opens the gate.
    gateChanged.wait(lock, [&] { return open; });
    --inside;
    return BridgeDecision::queuedForConfirmation();
  });

  std::vector<std::thread> peers;
  std::atomic<int> queued = 0;
  for (int i = 0; i < 3; ++i) {
    peers.emplace_back([&] {
      if (exchange(test::text(test::validMessage())) == BridgeAppReply{BridgeReplyStatus::queuedForConfirmation, {}}) {
        ++queued;
      }
    });
  }
  {
    std::unique_lock lock(gateMutex);
    ASSERT_TRUE(gateChanged.wait_for(lock, 5s, [&] { return inside == 2; }));
  }
  // With room for only two, a third handler must not enter during this pause.
  std::this_thread::sleep_for(200ms);  // room for a third handler, were there one
  {
    std::lock_guard lock(gateMutex);
    EXPECT_EQ(inside, 2);
    open = true;
  }
  gateChanged.notify_all();
  for (auto& peer : peers) peer.join();
  // Once the gate opens, the third connection is handled too, so all three peers get a queued
  // reply while the peak stayed at 2.
  EXPECT_EQ(queued, 3);
  EXPECT_EQ(mostInside, 2);
}

TEST(SessionTokenTest, ComparesWholeNonEmptyTokens) {
  struct Case {
    std::string presented;
    std::string expected;
    bool match;
  };
  const Case cases[] = {
      {"abc123", "abc123", true},
      {"abc124", "abc123", false},
      {"abc12", "abc123", false},
      {"abc1234", "abc123", false},
      {"", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sessionTokensMatch(c.presented, c.expected), c.match) << c.presented;
}

TEST(XPCBridgeTransportTest, NeverStarts) {
  // Start is expected to throw; returning normally fails the test.
  XPCBridgeTransport transport;
  try {
    transport.start([](const BridgeCaptureMessage&) { return BridgeDecision::queuedForConfirmation(); });
    ADD_FAILURE();
  } catch (const BridgeError& error) {
    EXPECT_EQ(error.description(), "release gate: XPC bridge needs a Developer ID team and signed components");
  }
}

}  // namespace
}  // namespace bv
