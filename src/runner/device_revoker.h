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

#include "api/client/api_error.h"
#include "api/client/http_transport.h"
#include "api/client/server_return_wait.h"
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
// Whether the server's answer to a revoke says the device's session is over
// there: a 404, or a 401 whose session refresh was refused too. Any other
// answer that does not wait for the server refuses the revoke.
bool revokeSessionOver(const APIError& error);

// Why a device of this computer is still listed by its workspace.
enum class ListedBecause {
  // The server did not answer its revoke; tried again after waits.
  serverAway,
  // The server refused to revoke it: the user removes it on the Devices
  // page (the next try learns so) or dismisses the notice.
  refused,
  // Its secrets are in the keyring, which is locked: tried once it opens.
  keyringLocked,
  // It belongs to another server than the one the app talks to: kept for
  // that one, tried once the app talks to it again.
  otherServer,
};

// The device the notice is about: the latest one still listed.
struct ListedDevice {
  std::string slot;
  std::string workspaceSlug;
  std::string origin;
  ListedBecause because = ListedBecause::serverAway;
  bool operator==(const ListedDevice&) const = default;
};

// Revokes the devices a sign-out or unpairing could not revoke because the
// server did not answer or refused. Each one's key and session move into a
// key store of their own (kept like the session was: the keyring, or the
// owner-only file store), recorded in the settings without a secret, with
// the store and the server they belong to; from then on rounds try each
// again, on a worker: at once when asked (at a start, after a pairing, when
// the keyring opens), else after a wait that doubles up to a bound while
// the server stays away, and after the longest wait while it refuses. A
// revoke that went through, or that the server says is over, is recorded
// as done before the secrets are deleted, so it is never sent twice; a kept
// device is never the session of a later pairing, and never sent to another
// server than its own. A store that does not answer leaves its record as it
// is: not known now, never empty.
//
// keep and forget run on the sign-out's worker; everything else on the main
// thread. Its lock guards only the record's changes.
class DeviceRevoker final : public std::enable_shared_from_this<DeviceRevoker> {
 public:
  // A kept device's store, and where it is.
  struct KeptStore {
    KeptIn in = KeptIn::either;
    std::shared_ptr<KeyStoring> store;
  };
  // The key store of one kept device, by its slot, where its record says;
  // none: where a device is kept now (which it says). Throws when the store
  // cannot be reached now (a keyring that does not answer).
  using StoreFor = std::function<KeptStore(const std::string& slot, std::optional<KeptIn> in)>;

  struct Parts {
    MainQueue& queue;
    Defaults& defaults;
    BackgroundWork& work;
    // The server the app talks to; its desktop API's base address, and what
    // carries its requests.
    std::string origin;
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

  // The latest device still listed (not yet revoked), or none. Main thread.
  const Observable<std::optional<ListedDevice>>& stillListed() const { return stillListed_; }
  Observable<std::optional<ListedDevice>>& stillListed() { return stillListed_; }

  // Worker. Moves a copy of this device's key and session into its slot and
  // records it, as refused by the server or not answered, for `origin` (the
  // app's when none); the caller then deletes its own. Throws the store's
  // failure, and then nothing is recorded as kept (a record may stand,
  // which the next round drops when its slot holds nothing). False when
  // nothing can revoke it: no key of its own was given and its slot holds
  // none.
  bool keep(const DeviceTokens& tokens, const std::optional<std::string>& key, RevokeAnswer answer = RevokeAnswer::none,
            const std::optional<std::string>& origin = std::nullopt);
  // Worker. The device was revoked after all: its kept secrets and record go.
  void forget(std::string_view deviceId);

  // Main thread. Tries now: reads the records again and runs a round (after
  // the one under way, if any), the waits starting over. Nothing while
  // paused.
  void retryNow();
  // Main thread. Reads the records again; a device kept meanwhile is tried
  // after the first wait, the server having just not answered (after the
  // round under way, when one is).
  void retryLater();
  // Main thread. While the keyring is locked nothing is tried: each try
  // would ask to unlock it. A round found it locked pauses it too. Resumed,
  // it waits for the next retryNow.
  void setPaused(bool paused);
  // Main thread. The user is done with this device's notice (removed it on
  // the Devices page, or leaves it listed): its kept secrets and record go,
  // on a worker, and nothing is sent for it again.
  void dismiss(const std::string& slot);
  // Main thread. Tells `wait` how each round ended, so that the server's
  // return tries again only after a round that could not reach it, and not
  // before the first wait after it.
  void followServer(std::shared_ptr<ServerReturnWait> wait);

 private:
  // How a round went.
  struct RoundEnd {
    // The server did not answer for some device: try again later.
    bool serverAway = false;
    // The server refused some device: asked again after the longest wait.
    bool refused = false;
    // Nothing answered the revoke of some device (the server away too).
    bool unreached = false;
  };
  // How one device went.
  enum class Tried { done, serverAway, unreached, refused };

  explicit DeviceRevoker(Parts parts);

  RoundEnd runRound(std::stop_token stop);
  // Revokes one device.
  Tried revokeOne(const PendingRevoke& revoke, std::stop_token stop);
  std::vector<PendingRevoke> records() const;
  void markAnswer(const std::string& slot, RevokeAnswer answer);
  void drop(const std::string& slot);

  void publish();
  void startRound();
  void roundEnded(const RoundEnd& end, bool failed);
  // The next round after the current wait, which then doubles.
  void scheduleAfterWait();
  void scheduleAfter(double seconds);

  MainQueue& queue_;
  Defaults& defaults_;
  BackgroundWork& work_;
  const std::string origin_;
  const std::string baseURL_;
  const std::shared_ptr<HTTPTransport> transport_;
  const std::string appVersion_;
  const std::shared_ptr<Clock> clock_;
  const StoreFor storeFor_;
  const double firstWait_;
  const double longestWait_;

  // Guards the read, change and write of the records.
  mutable std::mutex recordsLock_;
  // Held by a round and by a dismissal, on their workers: a dismissal waits
  // for the round under way, so that nothing the round writes back (a
  // refreshed session) is left in a store no record names.
  std::mutex triesLock_;

  // Main thread.
  Observable<std::optional<ListedDevice>> stillListed_;
  bool paused_ = false;
  bool roundRunning_ = false;
  bool roundAgain_ = false;
  // A device was kept while a round ran: tried after the first wait.
  bool roundLater_ = false;
  double nextWait_;
  std::shared_ptr<MainQueueHandle> timer_;
  std::shared_ptr<ServerReturnWait> serverWait_;
};

}  // namespace bv
