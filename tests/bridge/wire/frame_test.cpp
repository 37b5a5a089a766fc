#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "bridge/wire/frame.h"
#include "bridge/wire/unix_socket.h"
#include "core/files/unique_fd.h"
#include "support/pipe.h"

namespace bv {
namespace {

using namespace std::chrono_literals;

using test::Pipe;

struct SocketPair {
  UniqueFd a;
  UniqueFd b;
  SocketPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair failed");
    a.reset(fds[0]);
    b.reset(fds[1]);
  }
};

std::string bytes(std::initializer_list<unsigned> values) {
  std::string out;
  for (unsigned v : values) out += static_cast<char>(v);
  return out;
}

BridgeFrameError frameErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const BridgeFrameError& error) {
    return error;
  }
  ADD_FAILURE() << "no frame error";
  return BridgeFrameError::io(0);
}

TEST(BridgeFrameTest, DecodesLittleEndianLengthsWithinBounds) {
  EXPECT_EQ(BridgeFrame::decodeLength(bytes({0x00, 0x80, 0x00, 0x00})), 32768u);
  EXPECT_EQ(BridgeFrame::decodeLength(bytes({0x2C, 0x01, 0x00, 0x00})), 300u);
  EXPECT_EQ(BridgeFrame::decodeLength(bytes({0x01, 0x00, 0x00, 0x00})), 1u);

  struct Case {
    std::string header;
    BridgeFrameError error;
    std::string description;
  };
  const Case failures[] = {
      {bytes({0x01, 0x80, 0x00, 0x00}), BridgeFrameError::frameTooLarge(32769), "message too large (32769 bytes)"},
      {bytes({0xFF, 0xFF, 0xFF, 0xFF}), BridgeFrameError::frameTooLarge(4294967295u),
       "message too large (4294967295 bytes)"},
      {bytes({0x00, 0x00, 0x00, 0x00}), BridgeFrameError::emptyFrame(), "empty message"},
      {bytes({0x2C, 0x01, 0x00}), BridgeFrameError::truncated(), "truncated message"},
  };
  for (const auto& c : failures) {
    const auto error = frameErrorOf([&] { BridgeFrame::decodeLength(c.header); });
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(error.description(), c.description);
  }
}

TEST(BridgeFrameTest, EncodesTheLengthFirst) {
  const std::string payload(300, 'x');
  EXPECT_EQ(BridgeFrame::encode(payload), bytes({0x2C, 0x01, 0x00, 0x00}) + payload);
}

TEST(BridgeFrameTest, ReadsAFrameOfTheLargestSize) {
  Pipe pipe;
  std::thread writer([&] { BridgeFrame::writePayload(std::string(32768, 'p'), pipe.write.get()); });
  EXPECT_EQ(BridgeFrame::readPayload(pipe.read.get()), std::string(32768, 'p'));
  writer.join();
}

TEST(BridgeFrameTest, RefusesAnOversizedLengthWithoutReadingThePayload) {
  Pipe pipe;
  pipe.put(bytes({0x01, 0x80, 0x00, 0x00}) + "rest");
  EXPECT_EQ(frameErrorOf([&] { BridgeFrame::readPayload(pipe.read.get()); }), BridgeFrameError::frameTooLarge(32769));
  EXPECT_EQ(BridgeFrame::readExact(pipe.read.get(), 4), "rest");
}

TEST(BridgeFrameTest, EarlyEndsAreTruncated) {
  const std::string cases[] = {bytes({0x05, 0x00}), bytes({0x05, 0x00, 0x00, 0x00}) + "ab"};
  for (const auto& input : cases) {
    Pipe pipe;
    pipe.put(input);
    pipe.write.reset();
    EXPECT_EQ(frameErrorOf([&] { BridgeFrame::readPayload(pipe.read.get()); }), BridgeFrameError::truncated());
  }
}

TEST(BridgeFrameTest, CountsBelowOneReadNothing) {
  Pipe pipe;  // nothing written: a read would block
  EXPECT_EQ(BridgeFrame::readExact(pipe.read.get(), 0), "");
  EXPECT_EQ(BridgeFrame::readExact(pipe.read.get(), -3), "");
}

TEST(BridgeFrameTest, ASilentPeerTimesOut) {
  SocketPair sockets;
  setSocketTimeouts(sockets.a.get(), 100ms);
  const auto error = frameErrorOf([&] { BridgeFrame::readPayload(sockets.a.get()); });
  EXPECT_EQ(error, BridgeFrameError::timeout());
  EXPECT_EQ(error.description(), "message timed out");
}

TEST(BridgeFrameTest, ADeadlineStopsAPeerThatTricklesBytes) {
  SocketPair sockets;
  setSocketTimeouts(sockets.a.get(), 5s);  // each byte comes well within this
  std::atomic<bool> done = false;
  std::thread trickler([&] {
    BridgeFrame::writeExact(sockets.b.get(), bytes({0x64, 0x00, 0x00, 0x00}));
    while (!done) {
      if (::send(sockets.b.get(), "x", 1, MSG_NOSIGNAL) != 1) break;
      std::this_thread::sleep_for(20ms);
    }
  });
  const auto started = std::chrono::steady_clock::now();
  const auto error =
      frameErrorOf([&] { BridgeFrame::readPayload(sockets.a.get(), std::chrono::steady_clock::now() + 300ms); });
  done = true;
  trickler.join();
  EXPECT_EQ(error, BridgeFrameError::timeout());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
}

TEST(BridgeFrameTest, WritingToAVanishedPeerFailsWithoutASignal) {
  SocketPair sockets;
  sockets.b.reset();
  EXPECT_EQ(frameErrorOf([&] { BridgeFrame::writePayload("{}", sockets.a.get()); }), BridgeFrameError::io(EPIPE));
  EXPECT_EQ(BridgeFrameError::io(EPIPE).description(), "socket error 32");
}

}  // namespace
}  // namespace bv
