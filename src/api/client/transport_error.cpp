/*
 * Turns a TransportError code and its optional detail into the exception message. Each Code maps
 * to a fixed name of its own.
 */
#include "api/client/transport_error.h"

namespace bv {

namespace {

std::string describe(TransportError::Code code, const std::string& detail) {
  std::string text(codeName(code));
  if (!detail.empty()) text += ": " + detail;
  return text;
}

}  // namespace

// The base class is built first, from `detail` before `detail_` takes it by move, so the message
// still holds the text. For example, timedOut with detail "no reply" reads "timedOut: no reply".
TransportError::TransportError(Code code, std::string detail)
    : std::runtime_error(describe(code, detail)), code_(code), detail_(std::move(detail)) {}

std::string_view codeName(TransportError::Code code) {
  using C = TransportError::Code;
  switch (code) {
    case C::badURL: return "badURL";
    case C::unsupportedURL: return "unsupportedURL";
    case C::cannotFindHost: return "cannotFindHost";
    case C::cannotConnectToHost: return "cannotConnectToHost";
    case C::timedOut: return "timedOut";
    case C::networkConnectionLost: return "networkConnectionLost";
    case C::secureConnectionFailed: return "secureConnectionFailed";
    case C::badServerResponse: return "badServerResponse";
    case C::dataLengthExceedsMaximum: return "dataLengthExceedsMaximum";
    case C::transportMissing: return "transportMissing";
    case C::unknown: return "unknown";
  }
  // Reached only for a value outside the listed enumerators, such as one cast from an integer.
  return "unknown";
}

}  // namespace bv
