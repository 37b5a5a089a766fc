/*
 * Checks that both operations of UnavailablePairing throw PairingUnavailable, the first with its
 * exact user-facing message.
 */
#include "api/identity/unavailable_pairing.h"

#include <gtest/gtest.h>

using namespace bv;

TEST(UnavailablePairing, BothOperationsFail) {
  UnavailablePairing pairing;
  try {
    pairing.deviceKeyThumbprint();
    // Reached only if no exception was thrown.
    FAIL();
  } catch (const PairingUnavailable& error) {
    EXPECT_STREQ(error.what(), "Device pairing is not available in this build yet.");
  }
  EXPECT_THROW(pairing.completePairing("c", "s", "v", {}), PairingUnavailable);
}
