#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/identity/key_storing.h"
#include "api/identity/session_refresh_lock.h"
#include "platform/linux/secret/key_store_set.h"
#include "runner/device_revoker.h"

namespace bv {

// Chooses the process's key store once at start-up.
namespace KeyStoreFactory {

// Where the factory says what it could not do: one line each.
using Report = std::function<void(const std::string& line)>;

// The bundle identifier followed by ".device-key"; "com.brivanta.mac.device-key"
// when the identifier is empty.
std::string serviceName(std::string_view bundleIdentifier);

// Whether a Secret Service answers on the session bus (starting it if the
// bus can) within `timeoutMs`: one that is there but answers too late (a
// busy login) is not known yet, never absent. Any other failure, a missing
// bus included, is absent.
enum class SecretService { answers, absent, notAnswering };
SecretService probeSecretService(int timeoutMs);
// probeSecretService() answers, within the factory's wait.
bool hasSecretService();

// The stores of a service. Without a Secret Service: the file store alone.
// One that does not answer within the wait throws
// KeyStoreError::keyringNotAnswering: the files are not taken in its place.
// With one: the secrets a launch without it left in the file store move
// into the keychain first (moveIntoKeychain), and the set keeps the file
// store within reach of every deletion. Blocking, and it may prompt.
std::unique_ptr<KeyStoreSet> make(std::string_view service, const Report& report);
// The bundle's service, reporting on standard error.
std::unique_ptr<KeyStoreSet> make();
// The lock every running copy takes to refresh the bundle's session: beside
// the file store's session, in the app's private data folder, wherever the
// session is kept.
std::shared_ptr<SessionRefreshLock> sessionRefreshLock();
// The stores of a device kept for a revoke the server did not answer or
// refused: the bundle's service followed by "." and the slot. Where its
// record says: the keyring (the files within a deletion's reach, and no
// probe: a keyring that does not answer fails the calls), or the files
// alone. Where a record from before stores were named says neither: chosen
// as make() chooses, except that without a Secret Service files that hold
// nothing are no answer (the keyring may hold them): that throws
// KeyStoreError::unexpectedStatus. None: chosen as make() chooses, for a new
// record, which is told where.
DeviceRevoker::KeptStore makeForRevoke(std::string_view slot, std::optional<KeptIn> in);

// Brings the secrets `files` holds into `keychain` and deletes them from
// `files`; returns the store this launch should use. The files are the
// newer: their session, with their key (or none), replaces the keychain's.
// A key alone on disk was never paired: it does not replace a session the
// keychain holds. A session on disk that does not decode counts as none.
// Nothing throws: when the files cannot be read, or cannot be deleted once
// copied, the keychain is used; when the keychain cannot take the secrets,
// the files stay and are used. Each such failure is reported.
KeyStoring& moveIntoKeychain(KeyStoring& files, KeyStoring& keychain, const Report& report);

}  // namespace KeyStoreFactory

}  // namespace bv
