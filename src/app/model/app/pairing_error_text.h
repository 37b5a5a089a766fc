#pragma once

#include <exception>
#include <functional>
#include <string>

namespace bv {

// The sentence shown when the pairing exchange fails. Called on the thread
// that ran the exchange.
using PairingErrorText = std::function<std::string(const std::exception_ptr& error)>;

// "Couldn't reach Brivanta. Check your connection and try again." for a
// transport failure, else "Couldn't link this computer. Open the browser to
// approve pairing again.". The desktop API's own errors, whose server
// message is shown, are read by the text the application installs.
std::string defaultPairingErrorText(const std::exception_ptr& error);

// The sentence shown when this computer's device key cannot be prepared:
// what to do about a keyring that stayed locked or was never made, else
// kKeyUnavailableText. Each says what "try again" will ask.
std::string deviceKeyFailureText(const std::exception_ptr& error);

inline constexpr const char* kKeyUnavailableText =
    "Couldn't prepare this computer’s key. Check that your keyring is available and try again.";
inline constexpr const char* kKeyringLockedText =
    "The keyring that keeps this computer’s key is locked. Try again and unlock it when asked.";
inline constexpr const char* kNoKeyringText =
    "A keyring is needed to keep this computer’s key, and none was created. Try again to be asked to create one.";

inline constexpr const char* kPairingUnreachableText = "Couldn't reach Brivanta. Check your connection and try again.";
inline constexpr const char* kPairingLinkFailedText =
    "Couldn't link this computer. Open the browser to approve pairing again.";

}  // namespace bv
