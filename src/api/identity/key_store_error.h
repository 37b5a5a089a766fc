#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace bv {

// The key stores' own failures. They carry no user-facing text: what() is the
// case name with its payload. File-system and JSON-encoder errors are not
// wrapped in it.
class KeyStoreError : public std::runtime_error {
 public:
  enum class Case { unexpectedStatus, corruptData };

  // A secret service call failed; `status` is its error code, `detail` what
  // the service said (kept for diagnostics, not part of equality).
  static KeyStoreError unexpectedStatus(std::int32_t status, std::string detail = {});
  // Stored bytes were found but cannot be used.
  static KeyStoreError corruptData();

  Case kind() const { return case_; }
  std::int32_t status() const { return status_; }
  const std::string& detail() const { return detail_; }

  friend bool operator==(const KeyStoreError& a, const KeyStoreError& b) {
    return a.case_ == b.case_ && a.status_ == b.status_;
  }

 private:
  KeyStoreError(Case kind, std::int32_t status, std::string detail);

  Case case_;
  std::int32_t status_;
  std::string detail_;
};

}  // namespace bv
