/*
 * An AdapterRef travels as a JSON object with keys id and version, both ways.
 */
#include "api/records/capture_refs.h"

namespace bv {

json::Value encode(const AdapterRef& a) { return json::Object{{"id", a.id}, {"version", a.version}}; }

AdapterRef decodeAdapterRef(const json::Node& n) { return AdapterRef{n["id"].string(), n["version"].int64()}; }

}  // namespace bv
