// The desktop API's endpoints, each one request through the shared machinery.
#include <algorithm>

#include "api/client/api_client.h"
#include "api/client/request_address.h"
#include "core/json/codec.h"

namespace bv {

namespace {

// Only json::DecodeError is rewrapped as APIError::decoding; any other exception from decoding
// passes through unchanged. The whole response body is decoded as one JSON text.
template <class Decode>
auto decodeAnswer(const HTTPResponse& response, Decode&& decode) {
  try {
    return json::decodeText(response.body, decode);
  } catch (const json::DecodeError& e) {
    throw APIError::decoding(e);
  }
}

// Each ID goes through pathSegment, so it forms a single encoded segment of the address.
std::string runPath(std::string_view runId) { return "runs/" + pathSegment(runId); }

// For IDs that need no encoding, run "r1" and worker "w2" give "runs/r1/workers/w2".
std::string workerPath(std::string_view runId, std::string_view workerId) {
  return runPath(runId) + "/workers/" + pathSegment(workerId);
}

std::string devicePath(std::string_view deviceId) { return "devices/" + pathSegment(deviceId); }

// Looks up the exact key "content-type", lowercases only ASCII A to Z in its value and searches
// anywhere in it, so "Text/Event-Stream; charset=utf-8" matches. Without the header the answer
// counts as plain JSON.
bool containsEventStream(const HTTPResponse& response) {
  const auto type = response.headers.find("content-type");
  if (type == response.headers.end()) return false;
  std::string lower = type->second;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return lower.find("text/event-stream") != std::string::npos;
}

}  // namespace

// Every operation through send authenticates with the device session, may refresh once on a
// rejected token, and has no noResend token.
template <class Decode>
auto APIClient::send(std::string_view method, std::string_view path, const std::optional<AnyEncodable>& body,
                     Decode&& decode, std::stop_token stop) {
  const HTTPResponse response = perform(method, path, body, Auth::device(), true, std::move(stop));
  return decodeAnswer(response, decode);
}

DeviceTokens APIClient::pairExchange(std::string_view code, std::string_view state, std::string_view verifier,
                                     std::string_view deviceName, std::stop_token stop) {
  // The request record takes verifier before state, unlike this method's parameter order.
  const PairExchangeRequest request{std::string(code),       std::string(verifier), std::string(state),
                                    std::string(deviceName), appVersion_,           BrivantaVersion::protocolVersion};
  // No session exists yet, so the proof carries no access token.
  const HTTPResponse response =
      perform("POST", "pair/exchange", AnyEncodable::of(request), Auth::none(), true, std::move(stop));
  // Decoded before any lock is taken, so a bad answer leaves the held session untouched.
  DeviceTokens tokens = decodeAnswer(response, decodeDeviceTokens);
  // The store lock is taken first and mutex_ inside it, the only allowed order; holding it across
  // both steps keeps a sign-out from falling between the memory update and the save.
  std::lock_guard store(storeMutex_);
  {
    std::lock_guard lock(mutex_);
    tokens_ = tokens;
  }
  // The session is already current here, so a throwing save fails the call without undoing it.
  keyStore_->saveDeviceTokens(tokens);
  return tokens;
}

PresenceResponse APIClient::presence(std::string_view deviceId, PresenceAvailability availability,
                                     std::optional<DevicePowerState> power, std::stop_token stop) {
  const PresenceRequest request{BrivantaVersion::protocolVersion, appVersion_, availability, std::move(power)};
  return send("POST", devicePath(deviceId) + "/presence", AnyEncodable::of(request), decodePresenceResponse,
              std::move(stop));
}

void APIClient::revokeDevice(std::string_view deviceId, std::stop_token stop) {
  // The answer body is never read; only a failure status, mapped by perform, reaches the caller.
  perform("POST", devicePath(deviceId) + "/revoke", std::nullopt, Auth::device(), true, std::move(stop));
}

void APIClient::registerPushToken(std::string_view deviceId, std::string_view token, PushTokenEnvironment environment,
                                  std::stop_token stop) {
  perform("POST", devicePath(deviceId) + "/push-token",
          AnyEncodable::of(PushTokenRequest{std::string(token), environment}), Auth::device(), true, std::move(stop));
}

ClaimResponse APIClient::claim(const ClaimRequest& request, std::stop_token stop) {
  return send("POST", "runs/claim", AnyEncodable::of(request), decodeClaimResponse, std::move(stop));
}

HeartbeatResponse APIClient::heartbeat(std::string_view runId, std::string_view workerId,
                                       const HeartbeatRequest& request, std::stop_token stop) {
  return send("POST", workerPath(runId, workerId) + "/heartbeat", AnyEncodable::of(request), decodeHeartbeatResponse,
              std::move(stop));
}

void APIClient::release(std::string_view runId, std::string_view workerId, std::string_view attemptId,
                        std::int64_t generation, std::stop_token stop) {
  perform("POST", workerPath(runId, workerId) + "/release",
          AnyEncodable::of(ReleaseRequest{std::string(attemptId), generation}), Auth::device(), true, std::move(stop));
}

CommitResponse APIClient::commit(std::string_view runId, std::string_view workerId, std::string_view stepId,
                                 const CommitRequest& request, std::stop_token stop) {
  return send("POST", workerPath(runId, workerId) + "/steps/" + pathSegment(stepId) + "/commit",
              AnyEncodable::of(request), decodeCommitResponse, std::move(stop));
}

std::optional<CommitResponse> APIClient::receipt(std::string_view runId, std::string_view idempotencyKey,
                                                 std::stop_token stop) {
  try {
    return send("GET", runPath(runId) + "/receipts/" + pathSegment(idempotencyKey), std::nullopt, decodeCommitResponse,
                std::move(stop));
  } catch (const APIError& e) {
    // Only notFound becomes "no receipt"; every other failure, decoding included, is rethrown.
    if (e.kind() == APIError::Case::notFound) return std::nullopt;
    throw;
  }
}

RunSnapshot APIClient::snapshot(std::string_view runId, std::stop_token stop) {
  return send("GET", runPath(runId) + "/snapshot", std::nullopt, decodeRunSnapshot, std::move(stop));
}

InputRequestList APIClient::inputRequests(std::stop_token stop) {
  return send("GET", "input-requests", std::nullopt, decodeInputRequestList, std::move(stop));
}

CaptureGrantResponse APIClient::createCaptureGrant(const CaptureGrantRequest& request, std::stop_token stop) {
  return send("POST", "captures", AnyEncodable::of(request), decodeCaptureGrantResponse, std::move(stop));
}

InferResponse APIClient::infer(const InferRequest& request, std::stop_token stop, std::stop_token noResend) {
  // Calls perform directly rather than send, since only this path passes noResend.
  const HTTPResponse response = perform("POST", "model/infer", AnyEncodable::of(request), Auth::device(), true,
                                        std::move(stop), std::move(noResend));
  return decodeAnswer(response, decodeInferResponse);
}

InferResponse APIClient::inferStream(const InferRequest& request, DeltaCallback onDelta, std::stop_token stop) {
  // A retry after a refresh feeds the same collector; a 401 delivers no lines.
  SSEInferCollector collector(std::move(onDelta));
  const HTTPResponse response = performStream(
      "POST", "model/infer", AnyEncodable::of(request), Auth::device(),
      {{"Accept", "text/event-stream, application/json"}}, true,
      [&collector](std::string_view line) { collector.consume(line); }, std::move(stop));
  // For a stream the body is not decoded: the collector already built the answer from the lines.
  if (containsEventStream(response)) return collector.result();
  return decodeAnswer(response, decodeInferResponse);
}

JSONValue APIClient::tool(const ToolRequest& request, std::stop_token stop) {
  // The same endpoint as toolsBatch; the request record differs, and only the decoded output is
  // returned.
  return send("POST", "tools", AnyEncodable::of(request), decodeToolResponse, std::move(stop)).output;
}

std::vector<BatchToolResultItem> APIClient::toolsBatch(const BatchToolRequest& request, std::stop_token stop) {
  // Only the decoded results list is returned.
  return send("POST", "tools", AnyEncodable::of(request), decodeBatchToolResponse, std::move(stop)).results;
}

ExecutorRelayRegisterResponse APIClient::registerExecutorRelay(std::string_view url, std::string_view label,
                                                               std::stop_token stop) {
  // Register, poll and complete share one path; the method and the leading action word tell them
  // apart.
  const ExecutorRelayRegisterRequest request{"register", std::string(url), std::string(label)};
  return send("POST", "executor/relay", AnyEncodable::of(request), decodeExecutorRelayRegisterResponse,
              std::move(stop));
}

ExecutorRelayPollResponse APIClient::pollExecutorRelay(std::stop_token stop) {
  return send("GET", "executor/relay", std::nullopt, decodeExecutorRelayPollResponse, std::move(stop));
}

void APIClient::completeExecutorRelay(std::string_view frameId, std::optional<std::string> text, bool isError,
                                      std::optional<std::string> error, std::stop_token stop) {
  const ExecutorRelayCompleteRequest request{"complete", std::string(frameId), std::move(text), isError,
                                             std::move(error)};
  // The answer must decode; its "ok" is not looked at.
  send("POST", "executor/relay", AnyEncodable::of(request), decodeExecutorRelayCompleteResponse, std::move(stop));
}

}  // namespace bv
