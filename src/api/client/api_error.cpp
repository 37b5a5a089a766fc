/*
 * Builds APIError values and their what() text, compares them, names their cases, and maps a
 * server error body's kind to a case. Every public factory goes through the one private
 * constructor, which computes the message from describe() before the payload fields are stored.
 * describe() and operator== both choose by case which payload counts, so the text and equality
 * agree on the fields that matter, except for transport and decoding: their underlying error
 * appears in the text but is never compared. apiErrorForKind is the path from a decoded ErrorBody
 * to a case.
 */
#include "api/client/api_error.h"

#include <string>
#include <utility>

#include "core/errors/case_description.h"
#include "core/json/write.h"
#include "core/text/number_text.h"

namespace bv {

namespace {

// An absent body is written as the word "none", so an http error without a body still carries two
// payload entries, status and body.
std::string bodyText(const std::optional<ErrorBody>& body) {
  return body ? json::write(encode(*body)) : std::string("none");
}

// A missing retry delay is likewise written as "none".
std::string numberText(std::optional<double> value) {
  return value ? text::shortestDecimal(*value) : std::string("none");
}

// Picks the payload by case: the body for conflict, invalid and disabled, the retry seconds for
// rateLimited, the status then the body for http, and the underlying error's what() for transport
// and decoding, which is empty text when that error is absent.
std::string describe(APIError::Case kind, const std::optional<ErrorBody>& body, std::optional<double> retryAfter,
                     int status, const std::optional<TransportError>& transport,
                     const std::optional<json::DecodeError>& decoding) {
  using C = APIError::Case;
  const std::string_view name = caseName(kind);
  switch (kind) {
    case C::conflict:
    case C::invalid:
    case C::disabled: return caseDescription(name, {bodyText(body)});
    case C::rateLimited: return caseDescription(name, {numberText(retryAfter)});
    case C::http: return caseDescription(name, {std::to_string(status), bodyText(body)});
    case C::transport: return caseDescription(name, {transport ? transport->what() : ""});
    case C::decoding: return caseDescription(name, {decoding ? decoding->what() : ""});
    case C::unauthorized:
    case C::signedOut:
    case C::notFound: break;
  }
  // Also reached by a value outside the enumeration, which then gets the bare name.
  return caseDescription(name);
}

}  // namespace

// The base class is initialized first, so describe() reads the parameters before body and the
// errors are moved into the members.
APIError::APIError(Case kind, std::optional<ErrorBody> body, std::optional<double> retryAfter, int status,
                   std::optional<TransportError> transportError, std::optional<json::DecodeError> decodingError)
    : std::runtime_error(describe(kind, body, retryAfter, status, transportError, decodingError)),
      case_(kind),
      body_(std::move(body)),
      retryAfter_(retryAfter),
      status_(status),
      transportError_(std::move(transportError)),
      decodingError_(std::move(decodingError)) {}

// Each factory fills only its own case's payload; status stays 0 for every case except http.
APIError APIError::conflict(ErrorBody body) { return APIError(Case::conflict, std::move(body), {}, 0, {}, {}); }
APIError APIError::invalid(ErrorBody body) { return APIError(Case::invalid, std::move(body), {}, 0, {}, {}); }
APIError APIError::rateLimited(std::optional<double> retryAfter) {
  return APIError(Case::rateLimited, {}, retryAfter, 0, {}, {});
}
APIError APIError::disabled(ErrorBody body) { return APIError(Case::disabled, std::move(body), {}, 0, {}, {}); }
APIError APIError::http(int status, std::optional<ErrorBody> body) {
  return APIError(Case::http, std::move(body), {}, status, {}, {});
}
APIError APIError::transport(TransportError error) {
  return APIError(Case::transport, {}, {}, 0, std::move(error), {});
}
APIError APIError::decoding(json::DecodeError error) {
  return APIError(Case::decoding, {}, {}, 0, {}, std::move(error));
}
APIError APIError::unauthorized() { return APIError(Case::unauthorized, {}, {}, 0, {}, {}); }
APIError APIError::signedOut() { return APIError(Case::signedOut, {}, {}, 0, {}, {}); }
APIError APIError::notFound() { return APIError(Case::notFound, {}, {}, 0, {}, {}); }

bool operator==(const APIError& a, const APIError& b) {
  if (a.case_ != b.case_) return false;
  using C = APIError::Case;
  switch (a.case_) {
    case C::conflict:
    case C::invalid:
    case C::disabled: return a.body_ == b.body_;
    // Compared as optionals: an absent delay equals only another absent delay.
    case C::rateLimited: return a.retryAfter_ == b.retryAfter_;
    case C::http: return a.status_ == b.status_ && a.body_ == b.body_;
    case C::transport:
    case C::decoding:
    case C::unauthorized:
    case C::signedOut:
    // Transport and decoding errors of the same case are equal whatever their underlying error
    // says.
    case C::notFound: return true;
  }
  return true;
}

std::string_view caseName(APIError::Case kind) {
  using C = APIError::Case;
  switch (kind) {
    case C::conflict: return "conflict";
    case C::invalid: return "invalid";
    case C::rateLimited: return "rateLimited";
    case C::disabled: return "disabled";
    case C::http: return "http";
    case C::transport: return "transport";
    case C::decoding: return "decoding";
    case C::unauthorized: return "unauthorized";
    case C::signedOut: return "signedOut";
    case C::notFound: return "notFound";
  }
  // Empty name for a value outside the enumeration.
  return "";
}

APIError apiErrorForKind(const ErrorBody& body) {
  using K = ErrorBody::Kind;
  switch (body.error) {
    case K::unauthorized: return APIError::unauthorized();
    case K::notFound: return APIError::notFound();
    case K::staleAttempt:
    case K::staleRevision:
    case K::idempotencyConflict:
    case K::fenced: return APIError::conflict(body);
    case K::rateLimited: {
      std::optional<double> retryAfter;
      // Whole seconds are widened to double; without them the error carries no delay.
      if (body.retryAfterSeconds) retryAfter = static_cast<double>(*body.retryAfterSeconds);
      return APIError::rateLimited(retryAfter);
    }
    case K::disabled: return APIError::disabled(body);
    case K::invalid:
    // An upgrade demand is reported as invalid with the body kept, so a caller can still tell it
    // apart by the body's kind.
    case K::upgradeRequired: return APIError::invalid(body);
  }
  // Fallback for a kind outside the enumeration, keeping the body.
  return APIError::invalid(body);
}

}  // namespace bv
