/*
 * Converts capture messages and their parts to and from JSON, and maps the metric unit and
 * destination enums to their wire texts through the raw-value tables in the header. Encoders build
 * one JSON object per struct. Decoders fill a default-constructed struct member by member and
 * leave all rule checks to the validate methods. Units and destinations stay plain text here, so
 * an unknown value survives decoding.
 */
#include "bridge/wire/capture_message.h"

#include "core/json/codec.h"

namespace bv {

// The wire text comes from the same table the reverse lookups scan, so both directions always
// agree.
std::string_view rawValue(BridgeMetricUnit unit) { return json::enumText(unit, kBridgeMetricUnitRawValues); }

std::string_view rawValue(BridgeDestination destination) {
  return json::enumText(destination, kBridgeDestinationRawValues);
}

// A linear scan of the five pairs with exact, case-sensitive comparison: "USD" or " usd" gives
// nothing.
std::optional<BridgeMetricUnit> bridgeMetricUnitFromRawValue(std::string_view text) {
  for (const auto& [raw, unit] : kBridgeMetricUnitRawValues) {
    if (raw == text) return unit;
  }
  return std::nullopt;
}

std::optional<BridgeDestination> bridgeDestinationFromRawValue(std::string_view text) {
  for (const auto& [raw, destination] : kBridgeDestinationRawValues) {
    if (raw == text) return destination;
  }
  return std::nullopt;
}

json::Value encode(const BridgeAdapterRef& adapter) {
  return json::Object{{"id", adapter.id}, {"version", adapter.version}};
}

json::Value encode(const BridgePage& page) {
  return json::Object{{"origin", page.origin}, {"path", page.path},       {"title", page.title},
                      {"tabId", page.tabId},   {"frameId", page.frameId}, {"documentId", page.documentId}};
}

json::Value encode(const BridgeComparison& comparison) {
  return json::Object{{"value", comparison.value}, {"label", comparison.label}};
}

// The comparison key is written only when a comparison is present, so an absent one leaves no key
// rather than a null.
json::Value encode(const BridgeMetric& metric) {
  json::Object o{{"key", metric.key},
                 {"label", metric.label},
                 {"value", metric.value},
                 {"unit", metric.unit},
                 {"observedAt", metric.observedAt}};
  json::putOptional(o, "comparison", metric.comparison, [](const BridgeComparison& c) { return encode(c); });
  return o;
}

// Destinations are written as the stored texts, so a message decoded with an unknown destination
// encodes back unchanged.
json::Value encode(const BridgeCaptureMessage& message) {
  return json::Object{
      {"type", message.type},
      {"requestId", message.requestId},
      {"adapter", encode(message.adapter)},
      {"page", encode(message.page)},
      {"capturedAt", message.capturedAt},
      {"fields", json::arrayOf(message.fields, [](const BridgeMetric& m) { return encode(m); })},
      {"destinations", json::stringArray(message.destinations)},
      {"purpose", message.purpose},
  };
}

BridgeAdapterRef decodeBridgeAdapterRef(const json::Node& n) {
  BridgeAdapterRef adapter;
  adapter.id = n["id"].string();
  adapter.version = n["version"].int64();
  return adapter;
}

BridgePage decodeBridgePage(const json::Node& n) {
  BridgePage page;
  page.origin = n["origin"].string();
  page.path = n["path"].string();
  page.title = n["title"].string();
  page.tabId = n["tabId"].int64();
  page.frameId = n["frameId"].int64();
  page.documentId = n["documentId"].string();
  return page;
}

BridgeComparison decodeBridgeComparison(const json::Node& n) {
  BridgeComparison comparison;
  comparison.value = n["value"].number();
  comparison.label = n["label"].string();
  return comparison;
}

BridgeMetric decodeBridgeMetric(const json::Node& n) {
  BridgeMetric metric;
  metric.key = n["key"].string();
  metric.label = n["label"].string();
  metric.value = n["value"].number();
  metric.unit = n["unit"].string();
  metric.observedAt = n["observedAt"].string();
  // Read through n.optional with decodeBridgeComparison, which leaves the member empty when the
  // node has no comparison.
  metric.comparison = n.optional("comparison", decodeBridgeComparison);
  return metric;
}

// Any missing or mistyped member throws json::DecodeError here. Range, pattern and type-value
// rules are only checked later by validate, as decodeValidated does after this returns.
BridgeCaptureMessage decodeBridgeCaptureMessage(const json::Node& n) {
  BridgeCaptureMessage message;
  message.type = n["type"].string();
  message.requestId = n["requestId"].string();
  message.adapter = decodeBridgeAdapterRef(n["adapter"]);
  message.page = decodeBridgePage(n["page"]);
  message.capturedAt = n["capturedAt"].string();
  message.fields = n["fields"].arrayOf(decodeBridgeMetric);
  message.destinations = n["destinations"].arrayOf([](const json::Node& d) { return d.string(); });
  message.purpose = n["purpose"].string();
  return message;
}

}  // namespace bv
