#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "bridge/wire/bridge_client.h"
#include "bridge/wire/capture_message.h"
#include "bridge/wire/replies.h"

namespace bv::nativehost {

// The request id of a reply when the message's own cannot be read.
inline constexpr std::string_view fallbackRequestID = "00000000-0000-0000-0000-000000000000";

// Hands a valid capture to the running app.
using CaptureSender = std::function<BridgeClientResult(const BridgeCaptureMessage&)>;

// The reason text of a reply for a failure to read or validate the message.
std::string rejectionReason(const std::exception& error);

// The request id of a payload that failed validation: its "requestId" exactly
// as sent when that is a UUID, else the fallback id.
std::string extractRequestID(std::string_view payload);

// Writes one reply frame to `out`; on failure writes "host: reply write
// failed" to `err`.
void emit(const BridgeNativeHostReply& reply, int out, int err);

// One run of the host: one frame in, one reply frame out. Always returns 0;
// the outcome is in the reply.
int run(int in, int out, int err, const CaptureSender& send);

}  // namespace bv::nativehost
