#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

namespace bv {

// The key stores' own failures. They carry no user-facing text: what() is the
// case name with its payload. File-system and JSON-encoder errors are not
// wrapped in it.
class KeyStoreError : public std::runtime_error {
 public:
  // keyringLocked and noKeyring are a desktop keyring's: they say what the
  // user can mend (unlock it, create one), so callers tell them apart.
  enum class Case { unexpectedStatus, corruptData, keyringLocked, noKeyring, keyringNotAnswering };

  // A secret service call failed; `status` is its error code, `detail` what
  // the service said (kept for diagnostics, not part of equality).
  static KeyStoreError unexpectedStatus(std::int32_t status, std::string detail = {});
  // Stored bytes were found but cannot be used.
  static KeyStoreError corruptData();
  // The keyring that holds, or may hold, the secret is locked and stayed
  // locked (its unlock prompt dismissed): the secret is not known to be absent.
  static KeyStoreError keyringLocked(std::string detail = {});
  // No keyring to keep the secret in, and none was made (the prompt for a
  // new one dismissed).
  static KeyStoreError noKeyring(std::string detail = {});
  // The keyring has not answered within its wait (a busy login): what it
  // holds is not known yet, and it is asked again.
  static KeyStoreError keyringNotAnswering(std::string detail = {});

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

// Whether `failure` is a keyring that stayed locked; a cancellation is
// thrown on, every other failure is not one.
bool isKeyringLocked(const std::exception_ptr& failure);
// Whether `failure` is a keyring that has not answered yet; the same rules.
bool isKeyringNotAnswering(const std::exception_ptr& failure);

}  // namespace bv
