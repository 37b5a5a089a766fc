/*
 * Gives the unreachable text for a TransportError, and the link-failed text for a null pointer or
 * any other exception.
 */
#include "app/model/pairing_error_text.h"

#include "api/transport_error.h"

namespace bv {

std::string defaultPairingErrorText(const std::exception_ptr& error) {
  if (!error) return kPairingLinkFailedText;
  try {
    std::rethrow_exception(error);
  } catch (const TransportError&) {
    return kPairingUnreachableText;
  } catch (...) {
    return kPairingLinkFailedText;
  }
}

}  // namespace bv
