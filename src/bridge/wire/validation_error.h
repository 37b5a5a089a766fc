#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace bv {

// Why received bytes are not a valid capture message. what() is the description.
class BridgeValidationError : public std::runtime_error {
 public:
  enum class Kind {
    invalid,   // a rule was broken; the text names it
    tooLarge,  // more than BridgeLimits::maxEvidenceBytes
    decoding,  // not a well-formed message; the text says why
  };

  static BridgeValidationError invalid(std::string message);
  static BridgeValidationError tooLarge(std::size_t byteCount);
  static BridgeValidationError decoding(std::string message);

  Kind kind() const noexcept { return kind_; }
  // The message of invalid and decoding; empty for tooLarge.
  const std::string& message() const noexcept { return message_; }
  // The byte count of tooLarge; 0 otherwise.
  std::size_t byteCount() const noexcept { return byteCount_; }

  std::string description() const { return what(); }
  // The description cut to BridgeLimits::maxReasonLength characters, as replies carry it.
  std::string reason() const;

  friend bool operator==(const BridgeValidationError& a, const BridgeValidationError& b) {
    return a.kind_ == b.kind_ && a.message_ == b.message_ && a.byteCount_ == b.byteCount_;
  }

 private:
  BridgeValidationError(Kind kind, std::string message, std::size_t byteCount, const std::string& description);
  Kind kind_;
  std::string message_;
  std::size_t byteCount_;
};

// A reason text as replies carry it: its first BridgeLimits::maxReasonLength characters.
std::string bridgeReason(std::string_view text);

}  // namespace bv
