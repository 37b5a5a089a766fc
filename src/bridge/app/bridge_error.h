#pragma once

#include <stdexcept>
#include <string>

namespace bv {

// Why a bridge transport could not start. what() is the description.
class BridgeError : public std::runtime_error {
 public:
  enum class Kind { releaseGate, socket, bind, alreadyRunning };

  static BridgeError releaseGate(std::string text);
  static BridgeError socket(std::string text);
  static BridgeError bind(std::string text);
  static BridgeError alreadyRunning();

  Kind kind() const noexcept { return kind_; }
  // The case's text; empty for alreadyRunning.
  const std::string& text() const noexcept { return text_; }
  std::string description() const { return what(); }

  friend bool operator==(const BridgeError& a, const BridgeError& b) {
    return a.kind_ == b.kind_ && a.text_ == b.text_;
  }

 private:
  BridgeError(Kind kind, std::string text, const std::string& description)
      : std::runtime_error(description), kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

}  // namespace bv
