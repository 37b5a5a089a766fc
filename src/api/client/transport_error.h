#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace bv {

// A load that failed before a whole answer arrived.
class TransportError : public std::runtime_error {
 public:
  enum class Code {
    badURL,
    unsupportedURL,
    cannotFindHost,
    cannotConnectToHost,
    timedOut,  // nothing sent or received for the idle limit
    networkConnectionLost,
    secureConnectionFailed,
    badServerResponse,         // not an HTTP answer, or no answer head at all
    dataLengthExceedsMaximum,  // an event-stream line or frame, or an answer body, over its bound
    unknown,
  };

  TransportError(Code code, std::string detail);

  Code code() const { return code_; }
  const std::string& detail() const { return detail_; }

 private:
  Code code_;
  std::string detail_;
};

std::string_view codeName(TransportError::Code code);

}  // namespace bv
