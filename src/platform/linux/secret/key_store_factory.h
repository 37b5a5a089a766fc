#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "api/key_storing.h"

namespace bv {

// Chooses the process's key store once at start-up.
namespace KeyStoreFactory {

// The bundle identifier followed by ".device-key"; "com.brivanta.mac.device-key"
// when the identifier is empty.
std::string serviceName(std::string_view bundleIdentifier);

// True when a Secret Service answers on the session bus (starting it if the
// bus can). Any failure, a missing bus included, answers false.
bool hasSecretService();

// The keychain store when a Secret Service answers, otherwise the file store,
// both for the bundle's service name.
std::unique_ptr<KeyStoring> make();

}  // namespace KeyStoreFactory

}  // namespace bv
