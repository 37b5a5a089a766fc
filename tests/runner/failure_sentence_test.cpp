/*
 * Checks that failureSentence turns each error a capture save can end in into a sentence and a
 * retry flag. It takes the error as an exception_ptr together with a phrase naming what was being
 * saved. The helpers at the top wrap a value into an exception_ptr and build transport errors and
 * error bodies in one call, which keeps the case table at one row per error. The first test walks
 * the table and compares text() and retry for every row. The second checks that the errors' own
 * what() strings, which the log sees, keep their own form.
 */
#include "runner/failure_sentence.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "api/client/api_error.h"
#include "runner/capture_rejection.h"
#include "runner/capture_submit_error.h"
#include "runner/step_error.h"

namespace bv {
namespace {

// Any type can be wrapped, not only exceptions; the last row relies on this to throw a plain int.
template <class E>
std::exception_ptr failure(E error) {
  return std::make_exception_ptr(std::move(error));
}

// The host defaults to empty for rows whose sentence names no address; the detail text never
// appears in any expected sentence.
TransportError transport(TransportError::Code code, std::string host = "") {
  TransportError error(code, "detail for the log");
  error.setHost(std::move(host));
  return error;
}

// The third field is always nullopt here; rows vary only the kind and the message.
ErrorBody body(ErrorBody::Kind kind, std::string message) { return ErrorBody{kind, std::move(message), std::nullopt}; }

// Every error a save can end in reads as sentences; none shows its case
// name, its payload or a server's raw answer.
TEST(FailureSentence, EachErrorReadsAsASentence) {
  using TC = TransportError::Code;
  // The waited time of 60 is why the first row expects "within 60 seconds", while the row built by
  // transport() with no waited time expects "in time".
  TransportError waited(TC::timedOut, "nothing was sent or received for 60 seconds");
  waited.setWaitedSeconds(60);
  // Nests a cause inside a stepFailed submit error. The step rows expect the sentence to follow
  // the cause, not the log text given here, and a null cause falls back to the generic sentence.
  const auto stepFailedWith = [](std::exception_ptr cause) {
    return failure(CaptureSubmitError::stepFailed("text for the log", std::move(cause)));
  };
  // name only labels failures; text is the whole expected sentence; retry says whether the
  // sentence invites another try.
  struct Case {
    const char* name;
    std::exception_ptr error;
    std::string text;
    bool retry;
  };
  // The table encodes several rules. A 503 retries but a 400 does not, and neither echoes the
  // body. An APIError-wrapped and a bare TransportError of the same code read alike. In a quoted
  // invalid message the newline becomes a space and the escaped bytes are dropped; a 300-character
  // message is cut to 200 before the closing marks. A rate-limit wait of 4.2 rounds up to 5
  // seconds, and a missing wait reads "a minute". The notClaimed rows pick their sentence by the
  // case name that opens the text, ignoring the payload in parentheses.
  const Case cases[] = {
      {"timed out", failure(APIError::transport(waited)), "The workspace didn't answer within 60 seconds. Try again.",
       true},
      {"timed out, time unknown", failure(APIError::transport(transport(TC::timedOut))),
       "The workspace didn't answer in time. Try again.", true},
      {"server error", failure(APIError::http(503, body(ErrorBody::Kind::invalid, "{\"secret\":1}"))),
       "The workspace refused the capture (error 503). Try again later.", true},
      {"client error", failure(APIError::http(400, std::nullopt)), "The workspace refused the capture (error 400).",
       false},
      {"cannot connect", failure(APIError::transport(transport(TC::cannotConnectToHost, "127.0.0.1:3000"))),
       "Brivanta couldn't reach the workspace at 127.0.0.1:3000. Check your connection and try again.", true},
      {"cannot find host", failure(APIError::transport(transport(TC::cannotFindHost, "brivanta.example"))),
       "Brivanta couldn't find the workspace at brivanta.example. Check your connection and try again.", true},
      {"connection lost", failure(transport(TC::networkConnectionLost)),
       "The connection to the workspace was lost. Check your connection and try again.", true},
      {"TLS", failure(transport(TC::secureConnectionFailed, "brivanta.example")),
       "Brivanta couldn't make a secure connection to the workspace at brivanta.example. Check your connection and "
       "this computer's date and time, then try again.",
       true},
      {"bad URL", failure(transport(TC::badURL)),
       "Brivanta has no usable address for the workspace. Pair this computer with the workspace again.", false},
      {"unsupported URL", failure(transport(TC::unsupportedURL)),
       "Brivanta has no usable address for the workspace. Pair this computer with the workspace again.", false},
      {"bad answer", failure(transport(TC::badServerResponse)),
       "The workspace sent an answer Brivanta couldn't read. Try again later.", true},
      {"answer too long", failure(transport(TC::dataLengthExceedsMaximum)),
       "The workspace sent a longer answer than Brivanta accepts. Try again later.", true},
      {"no network support", failure(APIError::transport(transport(TC::transportMissing))),
       "Brivanta's network support couldn't be loaded, so nothing reached the workspace. Install the libcurl4 package, "
       "or reinstall Brivanta.",
       false},
      {"unknown transport", failure(transport(TC::unknown)),
       "The connection to the workspace failed. Check your connection and try again.", true},
      {"conflict", failure(APIError::conflict(body(ErrorBody::Kind::staleRevision, ""))),
       "The workspace turned down the capture: the weekly review changed meanwhile. Try again.", true},
      {"invalid with a message",
       failure(APIError::invalid(body(ErrorBody::Kind::invalid,
                                      "Run\n is \xE2\x80\xAE"
                                      "closed"))),
       "The workspace refused the capture as invalid (\xE2\x80\x9CRun  is closed\xE2\x80\x9D).", false},
      {"invalid, long message", failure(APIError::invalid(body(ErrorBody::Kind::invalid, std::string(300, 'x')))),
       "The workspace refused the capture as invalid (\xE2\x80\x9C" + std::string(200, 'x') +
           "\xE2\x80\xA6\xE2\x80\x9D).",
       false},
      {"rate limited", failure(APIError::rateLimited(4.2)),
       "The workspace is busy with too many requests. Try again in 5 seconds.", true},
      {"rate limited, no wait", failure(APIError::rateLimited(std::nullopt)),
       "The workspace is busy with too many requests. Try again in a minute.", true},
      {"disabled", failure(APIError::disabled(body(ErrorBody::Kind::disabled, ""))),
       "The workspace doesn't take the capture from this computer at the moment.", false},
      {"decoding", failure(APIError::decoding(json::DecodeError(json::DecodeError::Kind::keyNotFound, {}, "grantId"))),
       "The workspace answered in a form this version of Brivanta doesn't understand. Update Brivanta, then try "
       "again.",
       false},
      {"unauthorized", failure(APIError::unauthorized()),
       "The workspace no longer accepts this computer. Pair this computer with the workspace again.", false},
      {"signed out", failure(APIError::signedOut()),
       "This computer isn't paired with a workspace. Pair it, then try again.", false},
      {"not found", failure(APIError::notFound()), "The workspace no longer has the weekly review the capture was for.",
       false},
      {"invalid capture", failure(CaptureRejection::invalid({"adapter.id", "fields[0].label"})),
       "Some parts of the capture can't be sent as they are: adapter.id, fields[0].label.", false},
      {"too many metrics", failure(CaptureRejection::tooManyMetrics(30)),
       "A weekly review takes at most 24 metrics, and the capture holds 30. Choose fewer metrics.", false},
      {"hash mismatch", failure(CaptureRejection::hashMismatch("a", "b")),
       "The metrics changed while the capture was being saved. Try again.", true},
      {"grant expired", failure(CaptureRejection::grantExpired()), "Saving the capture took too long. Try again.",
       true},
      {"not claimed: idle", failure(CaptureSubmitError::notClaimed("idle({\"result\":\"idle\"})")),
       "The workspace has no weekly review step waiting for the capture. Check the review in the workspace.", false},
      {"not claimed: wait", failure(CaptureSubmitError::notClaimed("wait({})")),
       "The workspace asked Brivanta to wait. Try again in a moment.", true},
      {"not claimed: expired", failure(CaptureSubmitError::notClaimed("expired({})")),
       "The weekly review step for the capture has expired in the workspace.", false},
      {"not claimed: upgrade", failure(CaptureSubmitError::notClaimed("upgradeRequired({})")),
       "The workspace needs a newer version of Brivanta. Update Brivanta, then try again.", false},
      {"step: commit rejected", stepFailedWith(failure(StepError::commitRejected(body(ErrorBody::Kind::fenced, "")))),
       "The workspace refused the capture.", false},
      {"step: unsupported", stepFailedWith(failure(StepError::unsupportedTool("x"))),
       "The workspace asked for a step this version of Brivanta can't run. Update Brivanta, then try again.", false},
      {"step: invalid response", stepFailedWith(failure(StepError::invalidResponse("x"))),
       "The workspace sent a step Brivanta couldn't use. Try again later.", true},
      {"step: stopped", stepFailedWith(failure(StepError::stopped())),
       "The workspace stopped the step before the capture was saved. Try again.", true},
      {"step: stale", stepFailedWith(failure(StepError::staleAttempt())),
       "The workspace had moved on before the capture arrived. Try again.", true},
      {"step: no attempts", stepFailedWith(failure(StepError::transportFailed())),
       "Brivanta couldn't send the capture to the workspace. Try again.", true},
      {"step: commit timed out", stepFailedWith(failure(APIError::transport(waited))),
       "The workspace didn't answer within 60 seconds. Try again.", true},
      {"step: cause unknown", stepFailedWith(nullptr), "Something went wrong while saving the capture. Try again.",
       true},
      {"anything else", failure(std::runtime_error("basic_string::_M_create")),
       "Something went wrong while saving the capture. Try again.", true},
      {"not an exception", failure(42), "Something went wrong while saving the capture. Try again.", true},
  };
  for (const Case& c : cases) {
    // The second argument is the phrase the sentence uses for the thing being saved.
    const FailureSentence sentence = failureSentence(c.error, "the capture");
    // Streaming the row name labels each failure, since every row fails at the same place.
    EXPECT_EQ(sentence.text(), c.text) << c.name;
    EXPECT_EQ(sentence.retry, c.retry) << c.name;
  }
  // A different subject replaces "the capture", and what holds only the refusal, without the
  // advice the 503 row's text() ends with.
  EXPECT_EQ(failureSentence(failure(APIError::http(502, std::nullopt)), "the metrics").what,
            "The workspace refused the metrics (error 502).");
}

// The sentence is for people; the error's own text stays what the log sees.
TEST(FailureSentence, TheErrorsOwnTextIsUnchanged) {
  // The waited seconds and host are set but absent from what(): they feed only the sentence.
  TransportError error(TransportError::Code::timedOut, "nothing was sent or received for 60 seconds");
  // setHost returns the error, so setWaitedSeconds can be chained onto it.
  error.setHost("127.0.0.1:3000").setWaitedSeconds(60);
  // what() is the case name, a colon and the detail, the form the first test requires never to
  // reach a sentence.
  EXPECT_STREQ(error.what(), "timedOut: nothing was sent or received for 60 seconds");
  const auto submitError = CaptureSubmitError::stepFailed("staleAttempt", failure(StepError::staleAttempt()));
  // The log text passed in appears in parentheses after the case name.
  EXPECT_STREQ(submitError.what(), "stepFailed(staleAttempt)");
  // An error built without a cause compares equal, so equality ignores the cause.
  EXPECT_EQ(submitError, CaptureSubmitError::stepFailed("staleAttempt"));
}

}  // namespace
}  // namespace bv
