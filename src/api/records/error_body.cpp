/*
 * Writes and reads the server's error body. The kind and message are always written, and
 * retryAfterSeconds is omitted when unset and optional when read.
 */
#include "api/records/error_body.h"

#include "core/json/codec.h"

namespace bv {

json::Value encode(const ErrorBody& e) {
  json::Object o{{"error", encode(e.error)}, {"message", e.message}};
  json::putOptional(o, "retryAfterSeconds", e.retryAfterSeconds);
  return o;
}

ErrorBody decodeErrorBody(const json::Node& n) {
  return ErrorBody{decodeErrorBodyKind(n["error"]), n["message"].string(),
                   n.optional("retryAfterSeconds", [](const json::Node& v) { return v.int64(); })};
}

}  // namespace bv
