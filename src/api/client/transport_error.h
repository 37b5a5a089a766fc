#pragma once

#include <optional>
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
    transportMissing,          // the app's network support could not be loaded; nothing was sent
    unknown,
  };

  TransportError(Code code, std::string detail);

  Code code() const { return code_; }
  const std::string& detail() const { return detail_; }

  // What a person is told besides the code; neither changes what().
  // The host (and port) the load addressed, when the transport says.
  const std::string& host() const { return host_; }
  TransportError& setHost(std::string host) {
    host_ = std::move(host);
    return *this;
  }
  // timedOut: how long it waited, when the transport says.
  std::optional<double> waitedSeconds() const { return waitedSeconds_; }
  TransportError& setWaitedSeconds(double seconds) {
    waitedSeconds_ = seconds;
    return *this;
  }

 private:
  Code code_;
  std::string detail_;
  std::string host_;
  std::optional<double> waitedSeconds_;
};

std::string_view codeName(TransportError::Code code);

}  // namespace bv
