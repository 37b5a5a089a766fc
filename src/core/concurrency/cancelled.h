#pragma once

#include <exception>
#include <stop_token>

namespace bv {

// Thrown where a stop is noticed. Never caught to be wrapped: handlers that
// convert errors rethrow it first.
struct Cancelled : std::exception {
  const char* what() const noexcept override { return "cancelled"; }
};

inline void throwIfCancelled(const std::stop_token& stop) {
  if (stop.stop_requested()) throw Cancelled{};
}

}  // namespace bv
