#include "api/client/api_client.h"

#include "api/client/failure_log_text.h"
#include "api/client/request_address.h"
#include "api/client/retry_after.h"
#include "api/identity/dpop.h"
#include "api/identity/key_store_error.h"
#include "core/concurrency/cancelled.h"
#include "core/json/codec.h"
#include "core/log/log.h"

namespace bv {

namespace {

// Reads the error body of a failure answer; an answer that is not one gets
// kind "invalid" and the message "HTTP <status>".
ErrorBody errorBody(const HTTPResponse& response) {
  try {
    return json::decodeText(response.body, decodeErrorBody);
  } catch (const json::DecodeError&) {
    return ErrorBody{ErrorBody::Kind::invalid, "HTTP " + std::to_string(response.status), std::nullopt};
  }
}

std::optional<double> retryAfter(const HTTPResponse& response, const ErrorBody& body) {
  if (const auto header = response.headers.find("retry-after"); header != response.headers.end()) {
    if (auto seconds = parseRetryAfterSeconds(header->second)) return seconds;
  }
  if (body.retryAfterSeconds) return static_cast<double>(*body.retryAfterSeconds);
  return std::nullopt;
}

// The failure being handled, as the transport's: cancellation and API
// errors pass unchanged, everything else becomes APIError::transport.
[[noreturn]] void rethrowAsTransportFailure() {
  try {
    throw;
  } catch (const Cancelled&) {
    throw;
  } catch (const APIError&) {
    throw;
  } catch (const TransportError& e) {
    throw APIError::transport(e);
  } catch (const std::exception& e) {
    throw APIError::transport(TransportError(TransportError::Code::unknown, e.what()));
  }
}

// Once per rotation, however many requests wait for it.
void logRefreshFailure(const std::exception_ptr& failure, bool refused) {
  log::warning(log::domain::api,
               "token refresh failed: " + failureLogText(failure) + "; " +
                   (refused ? "the server ended this device session; the requests fail as unauthorized"
                            : "the requests waiting for it fail with this error"));
}

}  // namespace

APIClient::APIClient(std::string baseURL, std::shared_ptr<HTTPTransport> transport,
                     std::shared_ptr<KeyStoring> keyStore, std::string appVersion, std::shared_ptr<Clock> clock,
                     SessionLoad load, std::shared_ptr<SessionRefreshLock> sessionLock)
    : baseURL_(std::move(baseURL)),
      transport_(std::move(transport)),
      keyStore_(std::move(keyStore)),
      appVersion_(std::move(appVersion)),
      clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()),
      sessionLock_(std::move(sessionLock)),
      rotations_(log::domain::api, "token rotation", "bv-token") {
  if (load != SessionLoad::atConstruction) return;
  try {
    restoreSession();
  } catch (const KeyStoreError&) {
    // Only a caller of restoreSession() can ask for the keyring again.
    log::warning(log::domain::api, "cannot read the saved device session: " + failureLogText(std::current_exception()) +
                                       "; starting signed out");
  }
}

std::optional<std::string> APIClient::restoreSession() {
  // Ordered with the pairings and sign-outs that change the stored session.
  std::lock_guard store(storeMutex_);
  std::optional<DeviceTokens> saved;
  try {
    saved = keyStore_->loadDeviceTokens();
  } catch (const Cancelled&) {
    // Quitting while the store was still chosen: no session was read.
    throw;
  } catch (const KeyStoreError& error) {
    // A locked keyring, or one that has not answered, may hold a session:
    // it is not taken for none.
    if (error.kind() == KeyStoreError::Case::keyringLocked ||
        error.kind() == KeyStoreError::Case::keyringNotAnswering) {
      throw;
    }
    log::warning(log::domain::api, "cannot read the saved device session: " + failureLogText(std::current_exception()) +
                                       "; starting signed out");
  } catch (const std::exception&) {
    // A session that cannot be read is no session.
    log::warning(log::domain::api, "cannot read the saved device session: " + failureLogText(std::current_exception()) +
                                       "; starting signed out");
  }
  std::lock_guard lock(mutex_);
  if (saved && !initialWorkspaceSlug_) initialWorkspaceSlug_ = saved->workspaceSlug;
  if (!tokens_) tokens_ = std::move(saved);
  return tokens_ ? std::optional(tokens_->workspaceSlug) : std::nullopt;
}

std::optional<std::string> APIClient::initialWorkspaceSlug() const {
  std::lock_guard lock(mutex_);
  return initialWorkspaceSlug_;
}

APIClient::~APIClient() = default;

bool APIClient::isPaired() const {
  std::lock_guard lock(mutex_);
  return tokens_.has_value();
}

std::optional<std::string> APIClient::deviceId() const {
  std::lock_guard lock(mutex_);
  if (!tokens_) return std::nullopt;
  return tokens_->deviceId;
}

std::optional<std::string> APIClient::workspaceId() const {
  std::lock_guard lock(mutex_);
  if (!tokens_) return std::nullopt;
  return tokens_->workspaceId;
}

std::optional<DeviceTokens> APIClient::currentTokens() const {
  std::lock_guard lock(mutex_);
  return tokens_;
}

DeviceKey APIClient::prepareDeviceKey() {
  {
    std::lock_guard lock(mutex_);
    if (deviceKey_) return *deviceKey_;
  }
  // One loader at a time, so two first requests cannot create two keys.
  std::lock_guard store(storeMutex_);
  {
    std::lock_guard lock(mutex_);
    if (deviceKey_) return *deviceKey_;
  }
  DeviceKey key = DeviceKey::loadOrCreate(*keyStore_);
  std::lock_guard lock(mutex_);
  deviceKey_ = key;
  return key;
}

std::string APIClient::deviceThumbprint() { return prepareDeviceKey().thumbprint(); }

void APIClient::signOut() {
  std::lock_guard store(storeMutex_);
  {
    std::lock_guard lock(mutex_);
    tokens_.reset();
    deviceKey_.reset();
  }
  // Both deletions are tried, so a key that cannot be deleted does not leave
  // the tokens stored as well; the first failure is reported.
  std::exception_ptr failure;
  try {
    keyStore_->deleteDeviceKey();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    keyStore_->deleteDeviceTokens();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

HTTPRequest APIClient::buildRequest(std::string_view method, std::string_view path, const std::vector<QueryItem>& query,
                                    const std::optional<AnyEncodable>& body, const Auth& auth,
                                    const HTTPHeaders& extraHeaders) {
  return buildRequest(method, path, query, body, auth, extraHeaders, currentTokens());
}

HTTPRequest APIClient::buildRequest(std::string_view method, std::string_view path, const std::vector<QueryItem>& query,
                                    const std::optional<AnyEncodable>& body, const Auth& auth,
                                    const HTTPHeaders& extraHeaders, const std::optional<DeviceTokens>& session) {
  HTTPRequest request;
  request.method = std::string(method);
  request.url = requestURL(baseURL_, path, query);

  std::optional<std::string_view> accessToken;
  switch (auth.kind) {
    case Auth::Kind::none: break;
    case Auth::Kind::device:
      if (session) accessToken = session->accessToken;
      break;
    case Auth::Kind::explicitToken: accessToken = auth.token; break;
  }
  // Signed out, the key store is left alone: a key made here would belong to
  // no session and stay in the keyring unused.
  if (auth.kind == Auth::Kind::device && !session) throw APIError::signedOut();
  const DeviceKey key = prepareDeviceKey();
  request.headers["DPoP"] = DPoP::proof(key, request.method, request.url, accessToken, clock_->now());
  if (auth.kind == Auth::Kind::device) request.headers["Authorization"] = "DPoP " + session->accessToken;
  if (body) {
    request.body = json::write(body->encoded());
    request.headers["Content-Type"] = "application/json";
  }
  for (const auto& [name, value] : extraHeaders) request.headers.insert_or_assign(name, value);
  return request;
}

HTTPResponse APIClient::perform(std::string_view method, std::string_view path, const std::optional<AnyEncodable>& body,
                                const Auth& auth, bool allowRefresh, std::stop_token stop, std::stop_token noResend) {
  // The session the request goes out with, read once for building and for the 401 rules.
  std::optional<DeviceTokens> session = currentTokens();
  const HTTPRequest request = buildRequest(method, path, {}, body, auth, {}, session);
  HTTPResponse response;
  try {
    response = transport_->send(request, stop);
  } catch (...) {
    rethrowAsTransportFailure();
  }
  const std::optional<DeviceTokens> used = auth.kind == Auth::Kind::device && allowRefresh ? session : std::nullopt;
  return handleResponse(
      std::move(response), used,
      [&] {
        throwIfCancelled(noResend);
        return perform(method, path, body, auth, false, stop);
      },
      stop);
}

HTTPResponse APIClient::performStream(std::string_view method, std::string_view path,
                                      const std::optional<AnyEncodable>& body, const Auth& auth,
                                      const HTTPHeaders& extraHeaders, bool allowRefresh, const LineCallback& onLine,
                                      std::stop_token stop) {
  std::optional<DeviceTokens> session = currentTokens();
  const HTTPRequest request = buildRequest(method, path, {}, body, auth, extraHeaders, session);

  // What the line callback throws is the caller's own failure, not the transport's.
  std::exception_ptr fromCallback;
  const LineCallback guarded = [&](std::string_view line) {
    try {
      onLine(line);
    } catch (...) {
      fromCallback = std::current_exception();
      throw;
    }
  };
  HTTPResponse response;
  try {
    response = transport_->stream(request, guarded, stop);
  } catch (const Cancelled&) {
    throw;
  } catch (...) {
    if (fromCallback) std::rethrow_exception(fromCallback);
    rethrowAsTransportFailure();
  }
  const std::optional<DeviceTokens> used = auth.kind == Auth::Kind::device && allowRefresh ? session : std::nullopt;
  return handleResponse(
      std::move(response), used,
      [&] { return performStream(method, path, body, auth, extraHeaders, false, onLine, stop); }, stop);
}

HTTPResponse APIClient::handleResponse(HTTPResponse response, const std::optional<DeviceTokens>& refreshFor,
                                       const Retry& retry, const std::stop_token& stop) {
  const int status = response.status;
  if (status >= 200 && status <= 299) return response;
  switch (status) {
    case 401: break;
    case 404: throw APIError::notFound();
    case 409: throw APIError::conflict(errorBody(response));
    case 422: throw APIError::invalid(errorBody(response));
    case 429: {
      const ErrorBody body = errorBody(response);
      throw APIError::rateLimited(retryAfter(response, body));
    }
    default: {
      ErrorBody body = errorBody(response);
      if (body.error == ErrorBody::Kind::disabled) throw APIError::disabled(std::move(body));
      throw APIError::http(status, std::move(body));
    }
  }

  // 401: refresh once for the token that was rejected, then send once more.
  if (!refreshFor) throw APIError::unauthorized();
  refreshUnlessRotated(refreshFor, stop);
  throwIfCancelled(stop);
  const std::optional<DeviceTokens> current = currentTokens();
  if (!current || current->deviceId != refreshFor->deviceId) throw APIError::signedOut();
  return retry();
}

DeviceTokens APIClient::refresh(std::stop_token stop) { return refreshUnlessRotated(std::nullopt, stop); }

DeviceTokens APIClient::refreshUnlessRotated(const std::optional<DeviceTokens>& rejected, std::stop_token stop) {
  std::shared_ptr<RefreshTask> task;
  std::string token;
  bool start = false;
  {
    // Whether the rejected token is still current and whether a rotation for
    // it already runs are decided together: a rotation ending between the two
    // would otherwise let a second one spend the new refresh token and revoke
    // what the first just handed out.
    std::lock_guard lock(mutex_);
    if (!tokens_) throw APIError::signedOut();
    if (rejected) {
      if (tokens_->deviceId != rejected->deviceId) throw APIError::signedOut();
      // Another request has rotated the session since this one was sent.
      if (tokens_->accessToken != rejected->accessToken) return *tokens_;
    }
    token = tokens_->refreshToken;
    if (refreshInFlight_ && refreshInFlight_->token == token) {
      task = refreshInFlight_->task;
    } else {
      task = std::make_shared<RefreshTask>();
      refreshInFlight_ = RefreshInFlight{token, task};
      start = true;
    }
  }

  if (start) {
    // The rotation runs on its own, so a waiting request that is cancelled
    // does not cancel it; it stops only when the client goes away.
    try {
      rotations_.start([this, token, task](std::stop_token own) { runRotation(token, task, own); });
    } catch (const std::system_error&) {
      logRefreshFailure(std::current_exception(), false);
      std::lock_guard lock(mutex_);
      task->failure = std::current_exception();
      task->done = true;
      if (refreshInFlight_ && refreshInFlight_->task == task) refreshInFlight_.reset();
      // Requests that found this task in flight meanwhile are waiting for it.
      refreshEnded_.notify_all();
    }
  }

  std::unique_lock lock(mutex_);
  if (!refreshEnded_.wait(lock, stop, [&] { return task->done; })) throw Cancelled{};
  if (task->failure) std::rethrow_exception(task->failure);
  return *task->tokens;
}

void APIClient::runRotation(const std::string& token, const std::shared_ptr<RefreshTask>& task, std::stop_token stop) {
  std::optional<DeviceTokens> tokens;
  std::exception_ptr failure;
  try {
    tokens = rotateTokens(token, stop);
  } catch (const Cancelled&) {
    // The client is going away; no request waits for an answer.
    failure = std::current_exception();
  } catch (const APIError& e) {
    failure = std::current_exception();
    logRefreshFailure(failure, e.kind() == APIError::Case::unauthorized);
  } catch (...) {
    failure = std::current_exception();
    logRefreshFailure(failure, false);
  }
  std::lock_guard lock(mutex_);
  if (refreshInFlight_ && refreshInFlight_->token == token) refreshInFlight_.reset();
  task->tokens = std::move(tokens);
  task->failure = failure;
  task->done = true;
  refreshEnded_.notify_all();
}

std::optional<DeviceTokens> APIClient::storedSession() {
  std::lock_guard store(storeMutex_);
  return keyStore_->loadDeviceTokens();
}

DeviceTokens APIClient::rotateTokens(const std::string& token, std::stop_token stop) {
  // Whether the session still spends this refresh token; only then is it ours to change.
  const auto holdsToken = [&] { return tokens_ && tokens_->refreshToken == token; };
  // Another running copy's turn ends before this one spends the token, and
  // this turn lasts until the answer is stored.
  std::unique_ptr<SessionRefreshLock::Turn> turn;
  std::optional<DeviceTokens> stored;
  if (sessionLock_) {
    try {
      turn = sessionLock_->take(stop);
    } catch (const Cancelled&) {
      throw;
    } catch (const std::exception& e) {
      throw APIError::transport(TransportError(
          TransportError::Code::unknown,
          std::string("another running copy of the app held the session's refresh longer than the wait: ") + e.what()));
    }
    stored = storedSession();
    if (stored && stored->refreshToken != token) {
      std::lock_guard lock(mutex_);
      if (!holdsToken()) throw APIError::signedOut();
      // Another copy paired anew: this device's session is over here too,
      // and the new one is left to the copy that made it.
      if (stored->deviceId != tokens_->deviceId) {
        tokens_.reset();
        throw APIError::signedOut();
      }
      // Another copy refreshed it meanwhile: its tokens are this copy's too.
      tokens_ = stored;
      return *stored;
    }
  }
  try {
    const HTTPResponse response = perform("POST", "session/refresh", AnyEncodable::of(RefreshRequest{token}),
                                          Auth::explicitToken(token), false, stop);
    DeviceTokens fresh;
    try {
      fresh = json::decodeText(response.body, decodeDeviceTokens);
    } catch (const json::DecodeError& e) {
      throw APIError::decoding(e);
    }
    std::lock_guard store(storeMutex_);
    {
      std::lock_guard lock(mutex_);
      // Signed out or paired again while the rotation waited: its answer is dropped.
      if (!holdsToken()) throw APIError::signedOut();
      tokens_ = fresh;
    }
    keyStore_->saveDeviceTokens(fresh);
    return fresh;
  } catch (const APIError& e) {
    if (e.kind() == APIError::Case::unauthorized) {
      // The server refused the refresh token: this device session is over.
      std::lock_guard store(storeMutex_);
      bool ended = false;
      {
        std::lock_guard lock(mutex_);
        if (holdsToken()) {
          tokens_.reset();
          ended = true;
        }
      }
      // Only while the store still holds the refused session: a session
      // another copy paired meanwhile stays.
      if (ended && (!sessionLock_ || (stored && stored->refreshToken == token))) {
        try {
          keyStore_->deleteDeviceTokens();
        } catch (const Cancelled&) {
          throw;
        } catch (const std::exception&) {
          // The session is already gone from memory; a stale stored copy is
          // refused by the server again on the next launch.
          log::warning(log::domain::api, "cannot delete the device tokens the server refused: " +
                                             failureLogText(std::current_exception()) +
                                             "; the next launch finds them refused again");
        }
      }
    }
    throw;
  }
}

}  // namespace bv
