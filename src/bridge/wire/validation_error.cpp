/*
 * Builds the three kinds of BridgeValidationError through factories that share one private
 * constructor, and cuts reason texts to the reply limit. invalid and decoding also use their
 * message as the description; tooLarge keeps only the byte count and writes a description from it.
 */
#include "bridge/wire/validation_error.h"

#include "bridge/wire/bridge_limits.h"
#include "core/text/graphemes.h"
#include "core/text/number_text.h"

namespace bv {

BridgeValidationError::BridgeValidationError(Kind kind, std::string message, std::size_t byteCount,
                                             const std::string& description)
    : std::runtime_error(description), kind_(kind), message_(std::move(message)), byteCount_(byteCount) {}

BridgeValidationError BridgeValidationError::invalid(std::string message) {
  // Copied first, because the message is moved into the error but is still needed as what().
  std::string description = message;
  return BridgeValidationError(Kind::invalid, std::move(message), 0, description);
}

BridgeValidationError BridgeValidationError::tooLarge(std::size_t byteCount) {
  return BridgeValidationError(Kind::tooLarge, {}, byteCount,
                               "message too large (" + text::decimal(byteCount) + " bytes)");
}

BridgeValidationError BridgeValidationError::decoding(std::string message) {
  std::string description = message;
  return BridgeValidationError(Kind::decoding, std::move(message), 0, description);
}

std::string BridgeValidationError::reason() const { return bridgeReason(what()); }

// reason() goes through here too, so an error's reason and bridgeReason of its description always
// agree.
std::string bridgeReason(std::string_view text) { return text::graphemePrefix(text, BridgeLimits::maxReasonLength); }

}  // namespace bv
