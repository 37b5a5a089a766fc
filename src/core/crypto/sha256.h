#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace bv {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);

// Lower-case hexadecimal of the digest (64 characters).
std::string sha256Hex(std::string_view bytes);

// Incremental SHA-256 for input that arrives in pieces (files, streams).
// finish() returns the digest and starts the hasher over.
// OpenSSL failures (in practice, only running out of memory) throw
// std::runtime_error. A moved-from hasher may only be assigned or destroyed.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(std::string_view bytes);
  Sha256Digest finish();

 private:
  struct ContextFree {
    void operator()(evp_md_ctx_st* context) const;
  };
  std::unique_ptr<evp_md_ctx_st, ContextFree> context_;
};

}  // namespace bv
