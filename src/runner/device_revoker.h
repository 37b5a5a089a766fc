#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "api/client/http_transport.h"
#include "api/identity/key_storing.h"
#include "api/records/pairing_records.h"
#include "core/concurrency/background_work.h"
#include "core/concurrency/clock.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/settings/defaults.h"
#include "runner/pending_revoke.h"

namespace bv {

// Whether a revoke that failed so waits for the server to answer: it did
// not, or could not now (a transport failure, 5xx, 408 or 429). Any other
// answer says the device's session is over or will not be revoked.
// A stop (`Cancelled`) is rethrown.
bool revokeWaitsForServer(const std::exception_ptr& failure);

// Revokes the devices a sign-out or unpairing could not revoke because the
// server did not answer. Each one's key and session move into a key store of
// their own (kept like the session was: the keyring, or the owner-only file
// store), recorded in the settings without a secret; from then on rounds
// try each again, on a worker: at once when asked (at a start, after a
// pairing), else after a wait that doubles up to a bound while the server
// stays away. A revoke that went through, or that the server says is over,
// is recorded as done before the secrets are deleted, so it is never sent
// twice; a kept device is never the session of a later pairing.
//
// keep and forget run on the sign-out's worker; everything else on the main
// thread. Its lock guards only the record's changes.
class DeviceRevoker final : public std::enable_shared_from_this<DeviceRevoker> {
 public:
  // The key store of one kept device, by its slot.
  using StoreFor = std::function<std::shared_ptr<KeyStoring>(const std::string& slot)>;

  struct Parts {
    MainQueue& queue;
    Defaults& defaults;
    BackgroundWork& work;
    // The desktop API's base address, and what carries its requests.
    std::string baseURL;
    std::shared_ptr<HTTPTransport> transport;
    std::string appVersion;
    std::shared_ptr<Clock> clock;
    StoreFor storeFor;
    // The wait after a round the server did not answer, doubled after each
    // such round up to the longest.
    double firstWaitSeconds = 30;
    double longestWaitSeconds = 15 * 60;
  };

  static std::shared_ptr<DeviceRevoker> create(Parts parts);
  // Cancels the next try; a round under way belongs to the owner's work.
  ~DeviceRevoker();
  DeviceRevoker(const DeviceRevoker&) = delete;
  DeviceRevoker& operator=(const DeviceRevoker&) = delete;

  // The workspace of the latest device still listed (not yet revoked), or
  // none. Main thread.
  const Observable<std::optional<std::string>>& stillListedIn() const { return stillListedIn_; }
  Observable<std::optional<std::string>>& stillListedIn() { return stillListedIn_; }

  // Worker. Moves a copy of this device's key and session into its slot and
  // records it; the caller then deletes its own. Throws the store's failure,
  // and then nothing is recorded as kept (a record may stand, which the
  // next round drops when its slot holds nothing). False when nothing can
  // revoke it: no key of its own was given and its slot holds none.
  bool keep(const DeviceTokens& tokens, const std::optional<std::string>& key);
  // Worker. The device was revoked after all: its kept secrets and record go.
  void forget(std::string_view deviceId);

  // Main thread. Reads the records again and runs a round now (after the
  // one under way, if any). Nothing while paused.
  void retryNow();
  // Main thread. Reads the records again; a device kept meanwhile is tried
  // after the first wait, the server having just not answered.
  void retryLater();
  // Main thread. While the keyring is locked nothing is tried: each try
  // would ask to unlock it. A round found it locked pauses it too. Resumed,
  // it waits for the next retryNow.
  void setPaused(bool paused);

 private:
  // How a round went.
  struct RoundEnd {
    // The server did not answer for some device: try again later.
    bool serverAway = false;
  };

  explicit DeviceRevoker(Parts parts);

  RoundEnd runRound(std::stop_token stop);
  // Revokes one device; false when it stays to try again.
  bool revokeOne(const PendingRevoke& revoke, std::stop_token stop);
  void markRevoked(const std::string& slot);
  void drop(const std::string& slot);

  void publish();
  void startRound();
  void roundEnded(const RoundEnd& end, bool failed);
  // The next round after the current wait, which then doubles.
  void scheduleAfterWait();

  MainQueue& queue_;
  Defaults& defaults_;
  BackgroundWork& work_;
  const std::string baseURL_;
  const std::shared_ptr<HTTPTransport> transport_;
  const std::string appVersion_;
  const std::shared_ptr<Clock> clock_;
  const StoreFor storeFor_;
  const double firstWait_;
  const double longestWait_;

  // Guards the read, change and write of the records.
  std::mutex recordsLock_;

  // Main thread.
  Observable<std::optional<std::string>> stillListedIn_;
  bool paused_ = false;
  bool roundRunning_ = false;
  bool roundAgain_ = false;
  double nextWait_;
  std::shared_ptr<MainQueueHandle> timer_;
};

}  // namespace bv
