#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/client/api_error.h"
#include "api/client/http_transport.h"
#include "api/client/sse_infer_collector.h"
#include "api/identity/device_key.h"
#include "api/identity/key_storing.h"
#include "api/identity/session_refresh_lock.h"
#include "api/records/any_encodable.h"
#include "api/records/claim_records.h"
#include "api/records/commit_records.h"
#include "api/records/device_power_state.h"
#include "api/records/executor_relay_records.h"
#include "api/records/heartbeat_records.h"
#include "api/records/inference_records.h"
#include "api/records/input_request_records.h"
#include "api/records/pairing_records.h"
#include "api/records/presence_records.h"
#include "api/records/run_snapshot_records.h"
#include "api/records/server_tool_records.h"
#include "core/concurrency/clock.h"
#include "core/concurrency/owned_threads.h"
#include "core/json/json_value.h"
#include "core/net/url_parts.h"
#include "core/time/date.h"

namespace bv {

// The one client of the workspace server's desktop API. It owns the device
// session and the device key, signs every request with a fresh proof, maps
// every answer to a value or an APIError, and on a rejected access token
// refreshes the session once for all requests rejected with it and sends each
// of them once more.
//
// Every operation may be called from any thread and blocks that thread; the
// client's lock guards only its state and is never held across a network call
// or a callback, so a heartbeat never waits behind a streamed inference.
// Operations stop promptly when their stop token is triggered and then throw
// bv::Cancelled. Besides APIError they pass on, unchanged, DPoPError (badURL:
// an address that cannot be formed, including a path argument that is empty,
// "." or ".."), the key store's errors and the proof's errors.
class APIClient {
 public:
  // How a request authenticates.
  struct Auth {
    enum class Kind {
      none,           // a proof without "ath"; no "Authorization"
      device,         // the session's access token in the proof and in "Authorization"
      explicitToken,  // the given token in the proof only (the token refresh)
    };
    Kind kind = Kind::none;
    std::string token;  // explicitToken only

    static Auth none() { return {}; }
    static Auth device() { return {Kind::device, {}}; }
    static Auth explicitToken(std::string token) { return {Kind::explicitToken, std::move(token)}; }
  };

  // When the saved session is read from the key store.
  enum class SessionLoad {
    atConstruction,
    // By restoreSession(), off the main thread: the store may wait on a keyring.
    onRestore,
  };

  // Reads the saved session from the key store (at construction unless told
  // otherwise); at construction a store that cannot be read counts as no
  // session. `clock` dates the proofs and is read from whichever thread
  // sends. With `sessionLock`, the session is shared with other running
  // copies: each refresh takes its turn under the lock and first reads the
  // stored session again, taking up a rotation another copy made meanwhile.
  APIClient(std::string baseURL, std::shared_ptr<HTTPTransport> transport, std::shared_ptr<KeyStoring> keyStore,
            std::string appVersion, std::shared_ptr<Clock> clock = std::make_shared<SystemClock>(),
            SessionLoad load = SessionLoad::atConstruction, std::shared_ptr<SessionRefreshLock> sessionLock = nullptr);
  // Stops a token rotation still running and waits for it.
  ~APIClient();
  APIClient(const APIClient&) = delete;
  APIClient& operator=(const APIClient&) = delete;

  const std::string& baseURL() const { return baseURL_; }
  const std::string& appVersion() const { return appVersion_; }
  // The workspace of the saved session; set once, when it is read.
  std::optional<std::string> initialWorkspaceSlug() const;
  // Reads the saved session now, for a client made to load it on restore;
  // blocking. A session that a pairing stored meanwhile is kept. The
  // workspace of the session the client holds afterwards, or none. A store
  // whose keyring stays locked or has not answered throws that
  // KeyStoreError (the session may be there); any other store failure
  // counts as no session.
  // It may prompt, and may be called again (to unlock).
  std::optional<std::string> restoreSession();

  bool isPaired() const;
  std::optional<std::string> deviceId() const;
  std::optional<std::string> workspaceId() const;
  std::optional<DeviceTokens> currentTokens() const;

  // The device key, loaded from (or created in) the key store once and then kept.
  DeviceKey prepareDeviceKey();
  std::string deviceThumbprint();

  // Forgets the session and the key, then deletes both from the key store,
  // each tried even when the other fails; the first failure is passed on.
  // The server is not told.
  void signOut();

  // The shared request builder: the address under the base address, a fresh
  // proof, the access token by `auth`, the body as JSON, then `extraHeaders`.
  // `path` is encoded segments joined by "/" (see pathSegment). Throws
  // APIError::signedOut for device authentication without a session, before
  // the key store is read: signed out, no key is made.
  HTTPRequest buildRequest(std::string_view method, std::string_view path, const std::vector<QueryItem>& query,
                           const std::optional<AnyEncodable>& body, const Auth& auth,
                           const HTTPHeaders& extraHeaders = {});

  // Session operations.
  // Stores the answer as the new session (replacing any) and saves it; a
  // failing save fails the call but leaves the session current.
  DeviceTokens pairExchange(std::string_view code, std::string_view state, std::string_view verifier,
                            std::string_view deviceName, std::stop_token stop = {});
  // Single flight: callers that find a rotation running for the same refresh
  // token wait for its result. A refresh the server rejects ends the session.
  DeviceTokens refresh(std::stop_token stop = {});

  PresenceResponse presence(std::string_view deviceId, PresenceAvailability availability,
                            std::optional<DevicePowerState> power, std::stop_token stop = {});
  void revokeDevice(std::string_view deviceId, std::stop_token stop = {});
  void registerPushToken(std::string_view deviceId, std::string_view token, PushTokenEnvironment environment,
                         std::stop_token stop = {});

  // Work steps.
  ClaimResponse claim(const ClaimRequest& request, std::stop_token stop = {});
  HeartbeatResponse heartbeat(std::string_view runId, std::string_view workerId, const HeartbeatRequest& request,
                              std::stop_token stop = {});
  void release(std::string_view runId, std::string_view workerId, std::string_view attemptId, std::int64_t generation,
               std::stop_token stop = {});
  CommitResponse commit(std::string_view runId, std::string_view workerId, std::string_view stepId,
                        const CommitRequest& request, std::stop_token stop = {});
  // None when the server does not know the key (404).
  std::optional<CommitResponse> receipt(std::string_view runId, std::string_view idempotencyKey,
                                        std::stop_token stop = {});
  RunSnapshot snapshot(std::string_view runId, std::stop_token stop = {});
  InputRequestList inputRequests(std::stop_token stop = {});
  CaptureGrantResponse createCaptureGrant(const CaptureGrantRequest& request, std::stop_token stop = {});

  // Model and tools.
  // A request the server turned away for its access token is not sent again
  // once `noResend` is triggered (bv::Cancelled then), while `stop` alone
  // ends the request in flight.
  InferResponse infer(const InferRequest& request, std::stop_token stop = {}, std::stop_token noResend = {});
  // Asks for an event stream: text deltas go to onDelta (when given) while
  // they arrive; the final answer is returned once the stream has ended.
  InferResponse inferStream(const InferRequest& request, DeltaCallback onDelta = {}, std::stop_token stop = {});
  JSONValue tool(const ToolRequest& request, std::stop_token stop = {});
  std::vector<BatchToolResultItem> toolsBatch(const BatchToolRequest& request, std::stop_token stop = {});

  // Executor relay.
  ExecutorRelayRegisterResponse registerExecutorRelay(std::string_view url, std::string_view label,
                                                      std::stop_token stop = {});
  ExecutorRelayPollResponse pollExecutorRelay(std::stop_token stop = {});
  void completeExecutorRelay(std::string_view frameId, std::optional<std::string> text, bool isError,
                             std::optional<std::string> error, std::stop_token stop = {});

 private:
  struct RefreshTask {
    bool done = false;
    std::optional<DeviceTokens> tokens;
    std::exception_ptr failure;
  };
  struct RefreshInFlight {
    std::string token;
    std::shared_ptr<RefreshTask> task;
  };
  using Retry = std::function<HTTPResponse()>;

  HTTPRequest buildRequest(std::string_view method, std::string_view path, const std::vector<QueryItem>& query,
                           const std::optional<AnyEncodable>& body, const Auth& auth, const HTTPHeaders& extraHeaders,
                           const std::optional<DeviceTokens>& session);
  HTTPResponse perform(std::string_view method, std::string_view path, const std::optional<AnyEncodable>& body,
                       const Auth& auth, bool allowRefresh, std::stop_token stop, std::stop_token noResend = {});
  HTTPResponse performStream(std::string_view method, std::string_view path, const std::optional<AnyEncodable>& body,
                             const Auth& auth, const HTTPHeaders& extraHeaders, bool allowRefresh,
                             const LineCallback& onLine, std::stop_token stop);
  // perform, then the body decoded with `decode` (a failure is APIError::decoding).
  template <class Decode>
  auto send(std::string_view method, std::string_view path, const std::optional<AnyEncodable>& body, Decode&& decode,
            std::stop_token stop);
  HTTPResponse handleResponse(HTTPResponse response, const std::optional<DeviceTokens>& refreshFor, const Retry& retry,
                              const std::stop_token& stop);
  // refresh(), except that for a request turned away with `rejected` nothing
  // is rotated once the session holds another access token; the session
  // current then is returned. Throws APIError::signedOut when the session is
  // gone or belongs to another device.
  DeviceTokens refreshUnlessRotated(const std::optional<DeviceTokens>& rejected, std::stop_token stop);
  DeviceTokens rotateTokens(const std::string& token, std::stop_token stop);
  // Under the copies' lock: the stored session, read again. A failure to
  // read it is passed on: another copy may have spent the token.
  std::optional<DeviceTokens> storedSession();
  void runRotation(const std::string& token, const std::shared_ptr<RefreshTask>& task, std::stop_token stop);

  const std::string baseURL_;
  const std::shared_ptr<HTTPTransport> transport_;
  const std::shared_ptr<KeyStoring> keyStore_;
  const std::string appVersion_;
  const std::shared_ptr<Clock> clock_;
  const std::shared_ptr<SessionRefreshLock> sessionLock_;

  // Guards the state below; held only for short changes.
  mutable std::mutex mutex_;
  std::optional<std::string> initialWorkspaceSlug_;
  std::condition_variable_any refreshEnded_;
  std::optional<DeviceKey> deviceKey_;
  std::optional<DeviceTokens> tokens_;
  std::optional<RefreshInFlight> refreshInFlight_;

  // Orders every change of the stored session and key with the change of the
  // state above, so a sign-out can never be followed by a rotation's save.
  // Held across key-store calls only; `mutex_` may be taken inside it, never
  // the other way round.
  std::mutex storeMutex_;

  // Token rotations, each on a thread of its own. Last: stopped and joined
  // before anything they use goes.
  OwnedThreads rotations_;
};

}  // namespace bv
