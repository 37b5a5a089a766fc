#include "core/crypto/sha256.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

#include "core/crypto/hex.h"

namespace bv {
namespace {

[[noreturn]] void fail(const char* step) {
  std::string message = std::string("SHA-256 ") + step + " failed";
  if (unsigned long code = ERR_get_error(); code != 0) {
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    message += ": ";
    message += text;
  }
  ERR_clear_error();
  throw std::runtime_error(message);
}

// Fetched once: naming the digest on every use looks it up again under a lock.
// Never freed, as threads may hash while the process ends.
const EVP_MD* algorithm() {
  static const EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (!fetched) fail("lookup");
  return fetched;
}

void initialise(EVP_MD_CTX* context) {
  if (EVP_DigestInit_ex(context, algorithm(), nullptr) != 1) fail("initialisation");
}

}  // namespace

void Sha256::ContextFree::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (!context_) fail("context allocation");
  initialise(context_.get());
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes) {
  if (bytes.empty()) return;
  if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) fail("update");
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 || length != digest.size()) {
    fail("finalisation");
  }
  initialise(context_.get());
  return digest;
}

Sha256Digest sha256(std::string_view bytes) {
  // One context per thread, set up afresh for each digest: making and
  // freeing a context costs about as much as hashing a short text, and
  // request signing hashes twice per request.
  thread_local const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context) fail("context allocation");
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestInit_ex(context.get(), algorithm(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != digest.size()) {
    fail("digest");
  }
  return digest;
}

std::string sha256Hex(std::string_view bytes) { return hexLower(sha256(bytes)); }

}  // namespace bv
