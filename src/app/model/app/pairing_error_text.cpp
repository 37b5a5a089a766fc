/*
 * Picks the sentence shown for a failure by rethrowing it and matching its type. A missing failure
 * gets the fallback text. Cancelled is rethrown, so a stop is never worded as a failure.
 */
#include "app/model/app/pairing_error_text.h"

#include "api/client/api_error.h"
#include "api/client/transport_error.h"
#include "api/identity/key_store_error.h"
#include "core/concurrency/cancelled.h"

namespace bv {

std::string defaultPairingErrorText(const std::exception_ptr& error) {
  if (!error) return kPairingLinkFailedText;
  try {
    std::rethrow_exception(error);
  } catch (const APIError& e) {
    // The server's message is shown only for an invalid or disabled error that carried a body;
    // without a body these fall to the link-failed text.
    if ((e.kind() == APIError::Case::invalid || e.kind() == APIError::Case::disabled) && e.body()) {
      return e.body()->message;
    }
    if (e.kind() == APIError::Case::transport) return kPairingUnreachableText;
    return kPairingLinkFailedText;
  } catch (const TransportError&) {
    return kPairingUnreachableText;
  } catch (const Cancelled&) {
    throw;
  } catch (...) {
    // Only words are chosen here: whoever holds the failure logs it.
    return kPairingLinkFailedText;
  }
}

std::string deviceKeyFailureText(const std::exception_ptr& error) {
  // A missing failure reads as an unavailable key; other key store cases and foreign errors give
  // the same sentence.
  if (!error) return kKeyUnavailableText;
  try {
    std::rethrow_exception(error);
  } catch (const KeyStoreError& e) {
    if (e.kind() == KeyStoreError::Case::keyringLocked) return kKeyringLockedText;
    if (e.kind() == KeyStoreError::Case::noKeyring) return kNoKeyringText;
    return kKeyUnavailableText;
  } catch (const Cancelled&) {
    throw;
  } catch (...) {
    // Only words are chosen here: whoever holds the failure logs it.
    return kKeyUnavailableText;
  }
}

}  // namespace bv
