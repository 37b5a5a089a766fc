/*
 * Tests nativehost::run in process over pipes. runHost feeds the input from a thread, counts the
 * calls to the capture sender and parses the single framed reply. Tables check that bad framing or
 * bad messages are rejected with the best request id recovered, that the app's answers are carried
 * through, how rejectionReason words each exception, what extractRequestID recovers, and that emit
 * reports a failed write on the diagnostics stream. One test uses ScriptedApp with DevBridgeClient
 * to check that an overall deadline ends a reply that arrives slowly.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "bridge/app/scripted_app.h"
#include "bridge/wire/capture_fixture.h"
#include "bridge/wire/frame.h"
#include "bridge/wire/validation_error.h"
#include "core/files/unique_fd.h"
#include "core/json/codec.h"
#include "nativehost/native_host.h"
#include "support/pipe.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

// The request id a reply carries when none could be recovered from the input.
constexpr const char* kZeros = "00000000-0000-0000-0000-000000000000";

using test::Pipe;

// Reads until end of file or an error, so it returns only after every write end of fd is closed.
std::string drain(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  return out;
}

struct HostOutcome {
  json::Value reply;
  std::string diagnostics;
  int sends = 0;
  int status = -1;
};

// One run of the host over pipes, with `stdinBytes` as its whole input and
// `send` handing captures to the app.
HostOutcome runHost(const std::string& stdinBytes, const nativehost::CaptureSender& send) {
  Pipe in, out, err;
  // The input is written from a separate thread while run reads it, so an input larger than the
  // pipe's buffer cannot block the writer. Resetting the write end gives run its end of file.
  std::thread feeder([&] {
    BridgeFrame::writeExact(in.write.get(), stdinBytes);
    in.write.reset();
  });
  HostOutcome run;
  run.status =
      nativehost::run(in.read.get(), out.write.get(), err.write.get(), [&](const BridgeCaptureMessage& message) {
        ++run.sends;
        return send(message);
      });
  feeder.join();
  // The write ends close only after run returns, so the drains see end of file with everything the
  // host wrote.
  out.write.reset();
  err.write.reset();
  const std::string output = drain(out.read.get());
  // The reply is parsed from after the 4-byte header, and the length check confirms that the
  // output holds exactly one frame.
  run.reply = json::parse(output.substr(4));
  EXPECT_EQ(BridgeFrame::decodeLength(output.substr(0, 4)), output.size() - 4);
  run.diagnostics = drain(err.read.get());
  return run;
}

// The same, with an app that answers every capture with `result`.
HostOutcome runHost(const std::string& stdinBytes,
                    BridgeClientResult result = BridgeClientResult::queuedForConfirmation()) {
  // result is captured by reference, which holds because the lambda is used only during this call.
  return runHost(stdinBytes, [&](const BridgeCaptureMessage&) { return result; });
}

std::string framed(const json::Value& message) { return BridgeFrame::encode(test::text(message)); }

json::Value reply(std::string requestId, std::string status, std::optional<std::string> reason) {
  json::Object o{
      {"type", "brivanta.capture.reply.v1"}, {"requestId", std::move(requestId)}, {"status", std::move(status)}};
  if (reason) o.emplace("reason", *reason);
  return o;
}

TEST(NativeHostTest, BadInputIsRejectedWithTheBestRequestIdKnown) {
  const std::string id = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
  json::Value wrongPurpose = test::validMessage();
  test::at(wrongPurpose, {"purpose"}) = "marketing";
  json::Value badId = test::validMessage();
  test::at(badId, {"requestId"}) = "capture-7";
  json::Value lowerCaseId = test::validMessage();
  test::at(lowerCaseId, {"requestId"}) = "6f9619ff-8b86-4011-b42d-00c04fc964ff";
  // A lowercase id together with an empty fields list. The rejection concerns the fields, and the
  // reply shows that the lowercase id is kept as sent.
  test::at(lowerCaseId, {"fields"}) = json::Array{};

  struct Case {
    const char* name;
    std::string input;
    json::Value expected;
  };
  // The first two inputs end early, before the 4-byte header is complete or after only two payload
  // bytes. Wrong purpose keeps the valid message's id, while a requestId that is not a UUID falls
  // back to zeros.
  const Case cases[] = {
      {"closed before the header", "\x05\x00", reply(kZeros, "rejected", "truncated message")},
      {"closed inside the payload", std::string("\x05\x00\x00\x00{}", 6),
       reply(kZeros, "rejected", "truncated message")},
      {"length 0", std::string(4, '\0'), reply(kZeros, "rejected", "empty message")},
      {"length 40000", std::string("\x40\x9c\x00\x00", 4), reply(kZeros, "rejected", "message too large")},
      {"not JSON", BridgeFrame::encode("capture!"), reply(kZeros, "rejected", "malformed JSON")},
      {"wrong purpose", framed(wrongPurpose), reply(id, "rejected", "purpose must be weekly_review.metrics")},
      {"requestId not a UUID", framed(badId), reply(kZeros, "rejected", "requestId must be a UUID")},
      {"requestId kept as sent", framed(lowerCaseId),
       reply("6f9619ff-8b86-4011-b42d-00c04fc964ff", "rejected", "expected 1–24 fields")},
  };
  for (const auto& c : cases) {
    const HostOutcome run = runHost(c.input);
    EXPECT_EQ(run.reply, c.expected) << c.name << ": " << json::write(run.reply);
    // Nothing rejected reaches the app, and nothing is written to diagnostics. The host still
    // exits with 0 after answering.
    EXPECT_EQ(run.sends, 0) << c.name;
    EXPECT_EQ(run.diagnostics, "") << c.name;
    EXPECT_EQ(run.status, 0) << c.name;
  }
}

TEST(NativeHostTest, AValidCaptureCarriesTheAppsAnswer) {
  const std::string id = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
  std::string longReason;
  // 250 copies of a two-byte character make 500 bytes. The expected reason is the first 400 bytes,
  // which is 200 whole characters.
  for (int i = 0; i < 250; ++i) longReason += "\u00e9";
  struct Case {
    BridgeClientResult result;
    json::Value expected;
  };
  const Case cases[] = {
      {BridgeClientResult::queuedForConfirmation(), reply(id, "queued_for_confirmation", std::nullopt)},
      {BridgeClientResult::appUnavailable(), reply(id, "app_unavailable", "Brivanta isn't running")},
      {BridgeClientResult::rejected("bridge connection failed"), reply(id, "rejected", "bridge connection failed")},
      {BridgeClientResult::rejected(longReason), reply(id, "rejected", longReason.substr(0, 400))},
  };
  for (const auto& c : cases) {
    const HostOutcome run = runHost(framed(test::validMessage()), c.result);
    EXPECT_EQ(run.reply, c.expected);
    EXPECT_EQ(run.sends, 1);
    // Every valid capture produces this one diagnostic line before it is sent, whatever the app
    // answers.
    EXPECT_EQ(run.diagnostics, "host: fields=3\n");
    EXPECT_EQ(run.status, 0);
  }
}

TEST(NativeHostTest, AnAppTricklingItsReplyPastTheDeadlineIsReportedUnavailable) {
  // Each byte of the reply comes well within its read's time-out.
  test::TempDir temp;
  const std::filesystem::path socketPath = temp.path() / "com.brivanta.mac" / "bv-bridge.sock";
  // The scripted app sends the reply slowly, with 20 ms pauses. Those pauses stay far below the 5
  // s per-read timeout, so only the 150 ms overall deadline can end the exchange, and that is
  // reported as app_unavailable.
  test::ScriptedApp app(socketPath, R"({"status":"queued_for_confirmation"})", std::chrono::milliseconds(20));
  const HostOutcome run = runHost(framed(test::validMessage()), [&](const BridgeCaptureMessage& message) {
    return DevBridgeClient::sendToRunningApp(
        message, {socketPath}, {.ioTimeout = std::chrono::seconds(5), .deadline = std::chrono::milliseconds(150)});
  });
  EXPECT_EQ(run.reply, reply("6F9619FF-8B86-4011-B42D-00C04FC964FF", "app_unavailable", "Brivanta isn't running"));
  EXPECT_EQ(run.status, 0);
}

TEST(NativeHostTest, RejectionReasonsWordFramesForTheBrowser) {
  struct Case {
    std::exception_ptr error;
    std::string reason;
  };
  // Frame errors get fixed phrases, an io error carries its number, and a validation size error
  // carries its byte count. Any other exception falls back to "invalid message".
  const Case cases[] = {
      {std::make_exception_ptr(BridgeFrameError::frameTooLarge(40000)), "message too large"},
      {std::make_exception_ptr(BridgeFrameError::emptyFrame()), "empty message"},
      {std::make_exception_ptr(BridgeFrameError::io(5)), "socket error 5"},
      {std::make_exception_ptr(BridgeFrameError::timeout()), "message timed out"},
      {std::make_exception_ptr(BridgeValidationError::tooLarge(40000)), "message too large (40000 bytes)"},
      {std::make_exception_ptr(std::runtime_error("anything")), "invalid message"},
  };
  for (const auto& c : cases) {
    try {
      // Rethrowing lets each error be caught as a plain std::exception, the form rejectionReason
      // receives.
      std::rethrow_exception(c.error);
    } catch (const std::exception& error) {
      EXPECT_EQ(nativehost::rejectionReason(error), c.reason);
    }
  }
}

TEST(NativeHostTest, RequestIdsOfFailedPayloads) {
  struct Case {
    std::string payload;
    std::string id;
  };
  // An id shaped like a UUID comes back with its letter case as sent, even when mixed. A non-UUID
  // string, a number, a missing key, an array at the top level or unparsable JSON each give
  // kZeros.
  const Case cases[] = {
      {R"({"requestId":"6f9619ff-8B86-4011-b42d-00C04FC964FF"})", "6f9619ff-8B86-4011-b42d-00C04FC964FF"},
      {R"({"requestId":"not-a-uuid"})", kZeros},
      {R"({"requestId":42})", kZeros},
      {R"({"other":1})", kZeros},
      {R"(["6F9619FF-8B86-4011-B42D-00C04FC964FF"])", kZeros},
      {"{", kZeros},
  };
  for (const auto& c : cases) EXPECT_EQ(nativehost::extractRequestID(c.payload), c.id) << c.payload;
}

TEST(NativeHostTest, AFailedReplyWriteIsReported) {
  int fds[2];
  // The peer end is closed at once, so the reply write to out fails.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  UniqueFd out(fds[0]);
  ::close(fds[1]);
  Pipe err;
  nativehost::emit({kZeros, BridgeReplyStatus::rejected, "x"}, out.get(), err.write.get());
  err.write.reset();
  // A failed write is reported on the error stream, and nothing else is written there.
  EXPECT_EQ(drain(err.read.get()), "host: reply write failed\n");
}

}  // namespace
}  // namespace bv
