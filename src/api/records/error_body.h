/*
 * Declares the body of a request the server did not carry out: a kind from a fixed set, a message,
 * and an optional retry delay in whole seconds. The kind maps to snake_case wire text through one
 * table shared by encode and decode.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json/node.h"
#include "core/json/value.h"

namespace bv {

// The server's answer to a request it did not carry out.
struct ErrorBody {
  // Each kind needs its own row in kErrorBodyKindRawValues, since both directions look the kind up
  // there.
  enum class Kind {
    unauthorized,
    notFound,
    staleAttempt,
    staleRevision,
    idempotencyConflict,
    fenced,
    invalid,
    rateLimited,
    disabled,
    upgradeRequired,
  };

  // A default-constructed body reads as invalid.
  Kind error = Kind::invalid;
  std::string message;
  std::optional<std::int64_t> retryAfterSeconds;
  bool operator==(const ErrorBody&) const = default;
};

inline constexpr std::pair<std::string_view, ErrorBody::Kind> kErrorBodyKindRawValues[] = {
    {"unauthorized", ErrorBody::Kind::unauthorized},
    {"not_found", ErrorBody::Kind::notFound},
    {"stale_attempt", ErrorBody::Kind::staleAttempt},
    {"stale_revision", ErrorBody::Kind::staleRevision},
    {"idempotency_conflict", ErrorBody::Kind::idempotencyConflict},
    {"fenced", ErrorBody::Kind::fenced},
    {"invalid", ErrorBody::Kind::invalid},
    {"rate_limited", ErrorBody::Kind::rateLimited},
    {"disabled", ErrorBody::Kind::disabled},
    {"upgrade_required", ErrorBody::Kind::upgradeRequired},
};
// Encode and decode share this table, so a kind and its text round-trip.
inline json::Value encode(ErrorBody::Kind v) { return json::enumText(v, kErrorBodyKindRawValues); }
inline ErrorBody::Kind decodeErrorBodyKind(const json::Node& n) { return json::decodeEnum(n, kErrorBodyKindRawValues); }

json::Value encode(const ErrorBody& e);
ErrorBody decodeErrorBody(const json::Node& n);

}  // namespace bv
