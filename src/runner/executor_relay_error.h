#pragma once

#include <stdexcept>
#include <string>

namespace bv {

// Failures of the local MCP client, also seen by the executor relay. They
// carry no user-facing text: what() is the case name, and for remote the
// message in parentheses and double quotes: remote("…").
class ExecutorRelayError : public std::runtime_error {
 public:
  enum class Case {
    remote,       // the server answered, but not with success
    notLoopback,  // the endpoint is not a plain-HTTP loopback address
    badResponse,  // no HTTP answer, or no usable JSON-RPC envelope or result
  };

  static ExecutorRelayError remote(std::string message);
  static ExecutorRelayError notLoopback();
  static ExecutorRelayError badResponse();

  Case kind() const { return case_; }
  // The remote case's message; empty for the others.
  const std::string& message() const { return message_; }

  friend bool operator==(const ExecutorRelayError& a, const ExecutorRelayError& b) {
    return a.case_ == b.case_ && a.message_ == b.message_;
  }

 private:
  ExecutorRelayError(Case kind, std::string message);

  Case case_;
  std::string message_;
};

}  // namespace bv
