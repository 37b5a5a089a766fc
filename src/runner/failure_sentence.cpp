/*
 * Turns a captured failure into a FailureSentence for people. failureSentence rethrows the
 * exception and picks a builder by its type; each builder switches on the error's case to choose
 * the wording, the remedy and whether retrying may help. The builders share small helpers:
 * retryable and lasting set the retry flag, joined splices the subject into a phrase, and saying
 * and wholeSeconds format server messages and waits. A capture submission failure is worded as its
 * cause, and cancellation is the one failure passed on rather than worded.
 */
#include "runner/failure_sentence.h"

#include <cmath>
#include <string_view>

#include "api/client/api_error.h"
#include "api/client/transport_error.h"
#include "core/concurrency/cancelled.h"
#include "core/text/graphemes.h"
#include "core/text/plain_text.h"
#include "core/text/trim.h"
#include "runner/capture_rejection.h"
#include "runner/capture_submit_error.h"
#include "runner/capture_validator.h"
#include "runner/step_error.h"

namespace bv {

namespace {

constexpr std::string_view kTryAgain = "Try again.";
constexpr std::string_view kTryAgainLater = "Try again later.";
constexpr std::string_view kCheckConnection = "Check your connection and try again.";
constexpr std::string_view kUpdate = "Update Brivanta, then try again.";
// serverMessage counts this limit in graphemes, so a long server message becomes at most 200
// user-perceived characters plus the cut mark.
constexpr std::size_t kMaxServerMessageCharacters = 200;

// Retryable sentences default to the plain try-again remedy, while lasting ones default to no
// remedy, so text() then shows only the what.
FailureSentence retryable(std::string what, std::string_view remedy = kTryAgain) {
  return {std::move(what), std::string(remedy), true};
}

FailureSentence lasting(std::string what, std::string_view remedy = {}) {
  return {std::move(what), std::string(remedy), false};
}

// Concatenates up to three pieces, usually a phrase, the subject, then the rest of the sentence,
// as in "The workspace refused " + "the capture" + ".".
std::string joined(std::string_view a, std::string_view b, std::string_view c = {}) {
  std::string out(a);
  out += b;
  out += c;
  return out;
}

// A server's message as one short line of plain text: no control or
// direction-changing characters, cut with "…".
std::string serverMessage(std::string_view message) {
  // Line breaks become spaces before trimming, so a multi-line message reads as one line; only
  // whitespace at its two ends is trimmed.
  const std::string line = text::trimWhitespaceAndNewlines(text::plainText(message, text::LineBreaks::asSpace));
  std::string cut = text::graphemePrefix(line, kMaxServerMessageCharacters);
  // A shorter prefix means something was dropped, and only then is the cut mark appended; a
  // message of 200 or fewer graphemes comes back whole.
  if (cut.size() < line.size()) cut += "\xE2\x80\xA6";
  return cut;
}

// " (“message”)" when the server said something, else nothing.
std::string saying(const std::optional<ErrorBody>& body) {
  // A missing body and a message that is empty after cleanup both give an empty string, so the
  // caller's sentence then ends straight at its period.
  const std::string message = body ? serverMessage(body->message) : std::string();
  return message.empty() ? std::string() : " (\xE2\x80\x9C" + message + "\xE2\x80\x9D)";
}

// Whole seconds as a person reads them, never "0".
std::string wholeSeconds(double seconds) {
  // Values below one second are raised to one and the rest rounded up: 0.2 gives "1 second", 59.1
  // gives "60 seconds".
  const auto whole = static_cast<long long>(std::ceil(std::max(seconds, 1.0)));
  return std::to_string(whole) + (whole == 1 ? " second" : " seconds");
}

FailureSentence transportSentence(const TransportError& error) {
  using C = TransportError::Code;
  // With an empty host the phrase is left out, so the sentence reads "Brivanta couldn't find the
  // workspace." rather than naming a blank host.
  const std::string at = error.host().empty() ? std::string() : " at " + error.host();
  switch (error.code()) {
    case C::badURL:
    case C::unsupportedURL:
      return lasting("Brivanta has no usable address for the workspace" + at + ".",
                     "Pair this computer with the workspace again.");
    case C::cannotFindHost: return retryable("Brivanta couldn't find the workspace" + at + ".", kCheckConnection);
    case C::cannotConnectToHost: return retryable("Brivanta couldn't reach the workspace" + at + ".", kCheckConnection);
    // The seconds are named only when the transport recorded how long it waited.
    case C::timedOut:
      return retryable(error.waitedSeconds()
                           ? "The workspace didn't answer within " + wholeSeconds(*error.waitedSeconds()) + "."
                           : std::string("The workspace didn't answer in time."));
    case C::networkConnectionLost: return retryable("The connection to the workspace was lost.", kCheckConnection);
    case C::secureConnectionFailed:
      return retryable("Brivanta couldn't make a secure connection to the workspace" + at + ".",
                       "Check your connection and this computer's date and time, then try again.");
    case C::badServerResponse: return retryable("The workspace sent an answer Brivanta couldn't read.", kTryAgainLater);
    case C::dataLengthExceedsMaximum:
      return retryable("The workspace sent a longer answer than Brivanta accepts.", kTryAgainLater);
    case C::transportMissing:
      return lasting("Brivanta's network support couldn't be loaded, so nothing reached the workspace.",
                     "Install the libcurl4 package, or reinstall Brivanta.");
    // Unknown, like any code not listed, falls through to the generic connection sentence below.
    case C::unknown: break;
  }
  return retryable("The connection to the workspace failed.", kCheckConnection);
}

FailureSentence apiSentence(const APIError& error, std::string_view subject) {
  using C = APIError::Case;
  switch (error.kind()) {
    case C::conflict:
      return retryable(joined("The workspace turned down ", subject, ": the weekly review changed meanwhile."));
    case C::invalid:
      return lasting(joined("The workspace refused ", subject, " as invalid") + saying(error.body()) + ".");
    case C::rateLimited: {
      const auto wait = error.retryAfter();
      return retryable("The workspace is busy with too many requests.",
                       wait ? "Try again in " + wholeSeconds(*wait) + "." : std::string("Try again in a minute."));
    }
    case C::disabled:
      return lasting(joined("The workspace doesn't take ", subject, " from this computer at the moment") +
                     saying(error.body()) + ".");
    case C::http:
      // Server-side statuses count as passing: 503 gives "The workspace refused the capture (error
      // 503)." with "Try again later.", while a lower status adds the server's message and no
      // remedy.
      if (error.status() >= 500) {
        return retryable(joined("The workspace refused ", subject, " (error ") + std::to_string(error.status()) + ").",
                         kTryAgainLater);
      }
      return lasting(joined("The workspace refused ", subject, " (error ") + std::to_string(error.status()) + ")" +
                     saying(error.body()) + ".");
    case C::transport:
      if (error.transportError()) return transportSentence(*error.transportError());
      // An API transport failure without an underlying error is worded as an unknown transport
      // code with no host, which yields the generic connection sentence.
      return transportSentence(TransportError(TransportError::Code::unknown, ""));
    case C::decoding:
      return lasting("The workspace answered in a form this version of Brivanta doesn't understand.", kUpdate);
    case C::unauthorized:
      return lasting("The workspace no longer accepts this computer.", "Pair this computer with the workspace again.");
    case C::signedOut: return lasting("This computer isn't paired with a workspace.", "Pair it, then try again.");
    case C::notFound: return lasting(joined("The workspace no longer has the weekly review ", subject, " was for."));
  }
  return lasting(joined("The workspace refused ", subject, "."));
}

FailureSentence rejectionSentence(const CaptureRejection& error, std::string_view subject) {
  using K = CaptureRejection::Kind;
  switch (error.kind()) {
    case K::invalid: {
      std::string parts;
      // Field names are joined with ", ": fields a and b give "... can't be sent as they are: a,
      // b.".
      for (const auto& field : error.fields()) parts += (parts.empty() ? "" : ", ") + field;
      return lasting(joined("Some parts of ", subject, " can't be sent as they are: ") + parts + ".");
    }
    case K::tooManyMetrics:
      // The limit comes from CaptureValidator and the count from the rejection, so the sentence
      // states both numbers.
      return lasting("A weekly review takes at most " + std::to_string(CaptureValidator::maxMetrics) +
                         " metrics, and " + std::string(subject) + " holds " + std::to_string(error.count()) + ".",
                     "Choose fewer metrics.");
    case K::hashMismatch: return retryable(joined("The metrics changed while ", subject, " was being saved."));
    case K::grantExpired: return retryable(joined("Saving ", subject, " took too long."));
  }
  return lasting(joined("Some parts of ", subject, " can't be sent as they are."));
}

FailureSentence stepSentence(const StepError& error, std::string_view subject) {
  using C = StepError::Case;
  switch (error.kind()) {
    case C::commitRejected: return lasting(joined("The workspace refused ", subject) + saying(error.body()) + ".");
    case C::unsupportedTool:
      return lasting("The workspace asked for a step this version of Brivanta can't run.", kUpdate);
    case C::invalidResponse: return retryable("The workspace sent a step Brivanta couldn't use.", kTryAgainLater);
    case C::stopped: return retryable(joined("The workspace stopped the step before ", subject, " was saved."));
    case C::staleAttempt: return retryable(joined("The workspace had moved on before ", subject, " arrived."));
    case C::transportFailed: return retryable(joined("Brivanta couldn't send ", subject, " to the workspace."));
  }
  return lasting(joined("The workspace refused ", subject, "."));
}

// A claim answer that did not hand over the step, by its case name (the
// reason's text up to its values).
FailureSentence notClaimedSentence(std::string_view reason, std::string_view subject) {
  // The case name is the text before the first '(': "wait(5)" gives "wait", and a reason with no
  // '(' is used whole.
  const std::string_view name = reason.substr(0, reason.find('('));
  if (name == "wait") return retryable("The workspace asked Brivanta to wait.", "Try again in a moment.");
  if (name == "upgradeRequired") return lasting("The workspace needs a newer version of Brivanta.", kUpdate);
  if (name == "expired")
    return lasting(joined("The weekly review step for ", subject, " has expired in the workspace."));
  // Any other case name, including ones not known here, is worded as no step waiting.
  return lasting(joined("The workspace has no weekly review step waiting for ", subject, "."),
                 "Check the review in the workspace.");
}

FailureSentence generalSentence(std::string_view subject) {
  return retryable(joined("Something went wrong while saving ", subject, "."));
}

}  // namespace

FailureSentence failureSentence(const std::exception_ptr& failure, std::string_view subject) {
  // A null failure has nothing to inspect, so it gets the general retryable sentence.
  if (!failure) return generalSentence(subject);
  try {
    // Rethrowing is how the concrete type is recovered; the catch clauses are tried in order, so a
    // failure gets the builder of the first type it matches.
    std::rethrow_exception(failure);
  } catch (const APIError& error) {
    return apiSentence(error, subject);
  } catch (const TransportError& error) {
    return transportSentence(error);
  } catch (const CaptureRejection& error) {
    return rejectionSentence(error, subject);
  } catch (const StepError& error) {
    return stepSentence(error, subject);
  } catch (const CaptureSubmitError& error) {
    // notClaimed is worded from the reason text; other cases are worded as their cause, recursing
    // through nested submission errors, or generally when there is no cause.
    if (error.kind() == CaptureSubmitError::Case::notClaimed) return notClaimedSentence(error.text(), subject);
    return error.cause() ? failureSentence(error.cause(), subject) : generalSentence(subject);
  } catch (const Cancelled&) {
    // Cancellation is not worded: it propagates, so the caller's stop handling runs.
    throw;
  } catch (...) {
    // Only words are chosen here: whoever holds the failure logs it.
    return generalSentence(subject);
  }
}

}  // namespace bv
