#pragma once

#include <optional>
#include <stdexcept>
#include <string_view>

#include "api/client/transport_error.h"
#include "api/records/error_body.h"
#include "core/json/errors.h"

namespace bv {

// The failure of a desktop API operation. It carries no user-facing text:
// what() is the case name with its payload; a caller shows the body's message
// or a sentence of its own chosen by case.
class APIError : public std::runtime_error {
 public:
  enum class Case {
    conflict,      // 409, or a stream error of a stale/fenced kind
    invalid,       // 422, or a stream error "invalid" / "upgrade_required"
    rateLimited,   // 429
    disabled,      // another failure status whose body says "disabled"
    http,          // any other failure status
    transport,     // the load failed (not by cancellation)
    decoding,      // an answer that does not decode into its record
    unauthorized,  // a 401 that may not or cannot be refreshed
    signedOut,     // no session, or the session changed under a refresh
    notFound,      // 404
  };

  static APIError conflict(ErrorBody body);
  static APIError invalid(ErrorBody body);
  static APIError rateLimited(std::optional<double> retryAfter);
  static APIError disabled(ErrorBody body);
  static APIError http(int status, std::optional<ErrorBody> body);
  static APIError transport(TransportError error);
  static APIError decoding(json::DecodeError error);
  static APIError unauthorized();
  static APIError signedOut();
  static APIError notFound();

  Case kind() const { return case_; }
  // conflict, invalid, disabled: always; http: when the server sent one.
  const std::optional<ErrorBody>& body() const { return body_; }
  // rateLimited only: seconds, when the server said.
  std::optional<double> retryAfter() const { return retryAfter_; }
  // http only.
  int status() const { return status_; }
  // The underlying errors of transport and decoding.
  const std::optional<TransportError>& transportError() const { return transportError_; }
  const std::optional<json::DecodeError>& decodingError() const { return decodingError_; }

  // Same case and equal payloads; the underlying errors of transport and
  // decoding are not compared.
  friend bool operator==(const APIError& a, const APIError& b);

 private:
  APIError(Case kind, std::optional<ErrorBody> body, std::optional<double> retryAfter, int status,
           std::optional<TransportError> transportError, std::optional<json::DecodeError> decodingError);

  Case case_;
  std::optional<ErrorBody> body_;
  std::optional<double> retryAfter_;
  int status_ = 0;
  std::optional<TransportError> transportError_;
  std::optional<json::DecodeError> decodingError_;
};

std::string_view caseName(APIError::Case kind);

// The API error of a stream "error" event or an error body of this kind:
// unauthorized, notFound, conflict (stale and fenced kinds), rateLimited
// (with the body's retryAfterSeconds), disabled, or invalid.
APIError apiErrorForKind(const ErrorBody& body);

}  // namespace bv
