/*
 * Shared key-store code: a two-step delete built on the virtual deletes, and the device session's
 * stored JSON form.
 */
#include "api/identity/key_storing.h"

#include "api/identity/key_store_error.h"
#include "core/json/codec.h"

namespace bv {

void KeyStoring::deleteAll() {
  deleteDeviceKey();
  deleteDeviceTokens();
}

std::string encodeStoredDeviceTokens(const DeviceTokens& tokens) { return json::write(encode(tokens)); }

DeviceTokens decodeStoredDeviceTokens(std::string_view bytes) {
  try {
    return json::decodeText(bytes, decodeDeviceTokens);
  } catch (const json::DecodeError&) {
    // Only a json::DecodeError becomes corruptData; any other exception from decoding passes
    // through unchanged.
    throw KeyStoreError::corruptData();
  }
}

}  // namespace bv
