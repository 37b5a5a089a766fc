/*
 * Runs the native messaging host once: reads a single frame from the input descriptor, decodes and
 * validates it as a capture message, hands it to the sender, and writes one reply frame. Each
 * failure before the send becomes a rejected reply, carrying the best request id that can be
 * recovered and a reason from rejectionReason. Diagnostics go to the error descriptor, prefixed
 * "host: ".
 */
#include "nativehost/native_host.h"

#include <unistd.h>

#include "bridge/wire/frame.h"
#include "bridge/wire/validation_error.h"
#include "core/concurrency/cancelled.h"
#include "core/crypto/uuid.h"
#include "core/json/codec.h"
#include "core/text/number_text.h"

namespace bv::nativehost {
namespace {

// A short or failed diagnostic write is ignored, since nothing further could report it.
void writeDiagnostic(int err, std::string_view line) {
  std::string text = "host: " + std::string(line) + "\n";
  [[maybe_unused]] auto written = ::write(err, text.data(), text.size());
}

// Maps the app's answer to a reply status: only the unavailable case gets a fixed reason, and a
// rejection passes on the app's own reason.
BridgeNativeHostReply replyFor(const std::string& requestId, const BridgeClientResult& result) {
  switch (result.kind) {
    case BridgeClientResult::Kind::queuedForConfirmation:
      return {requestId, BridgeReplyStatus::queuedForConfirmation, std::nullopt};
    case BridgeClientResult::Kind::appUnavailable:
      return {requestId, BridgeReplyStatus::appUnavailable, "Brivanta isn't running"};
    case BridgeClientResult::Kind::rejected: break;
  }
  return {requestId, BridgeReplyStatus::rejected, result.reason};
}

}  // namespace

std::string rejectionReason(const std::exception& error) {
  // A frame error of any kind not listed keeps its own description; an exception of any other type
  // gets the generic reason.
  if (const auto* frame = dynamic_cast<const BridgeFrameError*>(&error)) {
    switch (frame->kind()) {
      case BridgeFrameError::Kind::frameTooLarge: return "message too large";
      case BridgeFrameError::Kind::emptyFrame: return "empty message";
      default: return frame->description();
    }
  }
  if (const auto* validation = dynamic_cast<const BridgeValidationError*>(&error)) return validation->reason();
  return "invalid message";
}

std::string extractRequestID(std::string_view payload) {
  try {
    const json::Value root = json::parse(payload);
    if (!root.isObject()) return std::string(fallbackRequestID);
    const auto& object = root.asObject();
    const auto member = object.find("requestId");
    if (member == object.end() || !member->second.isString()) return std::string(fallbackRequestID);
    const std::string& requestId = member->second.asString();
    // An id that is present but not a UUID is replaced by the fallback, so the reply's request id
    // is either a UUID or the fallback.
    return isUUID(requestId) ? requestId : std::string(fallbackRequestID);
  } catch (const json::DecodeError&) {
    return std::string(fallbackRequestID);
  }
}

void emit(const BridgeNativeHostReply& reply, int out, int err) {
  try {
    BridgeFrame::writePayload(json::write(encode(reply)), out);
  } catch (const BridgeFrameError&) {
    writeDiagnostic(err, "reply write failed");
  } catch (const json::EncodeError&) {
    writeDiagnostic(err, "reply write failed");
  }
}

int run(int in, int out, int err, const CaptureSender& send) {
  std::string payload;
  try {
    // Standard input has no time-out: the browser writes when it is ready.
    payload = BridgeFrame::readPayload(in);
  } catch (const BridgeFrameError& error) {
    emit({std::string(fallbackRequestID), BridgeReplyStatus::rejected, rejectionReason(error)}, out, err);
    return 0;
  }

  BridgeCaptureMessage message;
  try {
    message = BridgeCaptureMessage::decodeValidated(payload);
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& error) {
    emit({extractRequestID(payload), BridgeReplyStatus::rejected, rejectionReason(error)}, out, err);
    return 0;
  }
  writeDiagnostic(err, "fields=" + text::decimal(message.fields.size()));

  emit(replyFor(message.requestId, send(message)), out, err);
  return 0;
}

}  // namespace bv::nativehost
