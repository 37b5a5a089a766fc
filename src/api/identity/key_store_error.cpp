/*
 * Builds KeyStoreError values through one factory per case. what() comes from the case name, plus
 * the status number for unexpectedStatus only; every other case stores status 0. isKeyringLocked
 * and isKeyringNotAnswering rethrow a captured exception to test it for one case.
 */
#include "api/identity/key_store_error.h"

#include <utility>

#include "core/concurrency/cancelled.h"
#include "core/errors/case_description.h"

namespace bv {

namespace {

std::string describe(KeyStoreError::Case kind, std::int32_t status) {
  switch (kind) {
    case KeyStoreError::Case::unexpectedStatus: return caseDescription("unexpectedStatus", {std::to_string(status)});
    case KeyStoreError::Case::corruptData: return caseDescription("corruptData");
    case KeyStoreError::Case::keyringLocked: return caseDescription("keyringLocked");
    case KeyStoreError::Case::noKeyring: return caseDescription("noKeyring");
    case KeyStoreError::Case::keyringNotAnswering: return caseDescription("keyringNotAnswering");
  }
  // Reached only for a Case value outside the listed ones, which then reads as unexpectedStatus.
  return caseDescription("unexpectedStatus", {std::to_string(status)});
}

}  // namespace

KeyStoreError::KeyStoreError(Case kind, std::int32_t status, std::string detail)
    : std::runtime_error(describe(kind, status)), case_(kind), status_(status), detail_(std::move(detail)) {}

KeyStoreError KeyStoreError::unexpectedStatus(std::int32_t status, std::string detail) {
  return KeyStoreError(Case::unexpectedStatus, status, std::move(detail));
}

KeyStoreError KeyStoreError::corruptData() { return KeyStoreError(Case::corruptData, 0, {}); }

KeyStoreError KeyStoreError::keyringLocked(std::string detail) {
  return KeyStoreError(Case::keyringLocked, 0, std::move(detail));
}

KeyStoreError KeyStoreError::noKeyring(std::string detail) {
  return KeyStoreError(Case::noKeyring, 0, std::move(detail));
}

KeyStoreError KeyStoreError::keyringNotAnswering(std::string detail) {
  return KeyStoreError(Case::keyringNotAnswering, 0, std::move(detail));
}

namespace {

bool isKeyStoreError(const std::exception_ptr& failure, KeyStoreError::Case kind) {
  // An empty exception pointer is never a keyring failure.
  if (!failure) return false;
  try {
    std::rethrow_exception(failure);
  } catch (const KeyStoreError& error) {
    // A KeyStoreError of a different case answers false.
    return error.kind() == kind;
  } catch (const Cancelled&) {
    // A Cancelled failure propagates out of the check instead of reading as false, so callers of
    // either predicate must expect it to throw.
    throw;
  } catch (...) {
    // An exception of any other type answers false.
    return false;
  }
}

}  // namespace

bool isKeyringLocked(const std::exception_ptr& failure) {
  return isKeyStoreError(failure, KeyStoreError::Case::keyringLocked);
}

bool isKeyringNotAnswering(const std::exception_ptr& failure) {
  return isKeyStoreError(failure, KeyStoreError::Case::keyringNotAnswering);
}

}  // namespace bv
