/*
 * Declares the capture adapter reference and the destination enum with their JSON codecs: the
 * destination's raw-text table drives both its inline encode and decode, while AdapterRef's codec
 * is defined out of line.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/json/node.h"
#include "core/json/value.h"

namespace bv {

// The capture adapter that produced a capture.
struct AdapterRef {
  std::string id;
  std::int64_t version = 0;
  bool operator==(const AdapterRef&) const = default;
};

// Where captured data may go.
enum class Destination { localProcessing, workspace, modelProvider, cloudRunner };

inline constexpr std::pair<std::string_view, Destination> kDestinationRawValues[] = {
    {"local_processing", Destination::localProcessing},
    {"workspace", Destination::workspace},
    {"model_provider", Destination::modelProvider},
    {"cloud_runner", Destination::cloudRunner},
};
// The table's texts are the wire form of each destination, so changing one changes what is sent
// and what decodes.
inline json::Value encode(Destination v) { return json::enumText(v, kDestinationRawValues); }
inline Destination decodeDestination(const json::Node& n) { return json::decodeEnum(n, kDestinationRawValues); }

json::Value encode(const AdapterRef& a);
AdapterRef decodeAdapterRef(const json::Node& n);

}  // namespace bv
