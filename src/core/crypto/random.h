#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace bv {

// The system's secure random source failed; the text says why.
struct SecureRandomError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// n bytes from getrandom(2). There is no weaker fallback: a failure throws
// SecureRandomError.
std::string secureRandomBytes(size_t n);

// Where callers need determinism in tests, they take a source of bytes.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Exactly n bytes.
  virtual std::string bytes(size_t n) = 0;
};

class SystemRandomSource final : public RandomSource {
 public:
  std::string bytes(size_t n) override { return secureRandomBytes(n); }
};

}  // namespace bv
