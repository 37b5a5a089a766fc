/*
 * Builds a capture message that passes validation, held as a JSON tree. Helpers reach a nested
 * member by a path of names and positions, remove a member, serialize the tree, and decode the
 * valid message into a BridgeCaptureMessage. Tests start from validMessage(), change one member
 * through at() or remove(), and hand text() of the result to the decoder.
 */
#pragma once

// A valid capture message as a JSON tree that tests change one member at a
// time, and small helpers for reaching into it.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <variant>

#include "bridge/wire/capture_message.h"
#include "core/json/codec.h"

namespace bv::test {

// The key is a parameter so one message can hold several metrics with distinct keys.
inline json::Value validMetric(std::string key = "revenue") {
  return json::Object{{"key", std::move(key)},
                      {"label", "Revenue"},
                      {"value", 1250.5},
                      {"unit", "usd"},
                      {"observedAt", "2024-05-01T09:30:00.000Z"},
                      {"comparison", json::Object{{"value", 1100}, {"label", "Last week"}}}};
}

// Three metrics with distinct keys and both destinations; each call returns a fresh tree that a
// test can change freely.
inline json::Value validMessage() {
  return json::Object{
      {"type", "brivanta.capture.v1"},
      {"requestId", "6F9619FF-8B86-4011-B42D-00C04FC964FF"},
      {"adapter", json::Object{{"id", "stripe.dashboard"}, {"version", 3}}},
      {"page", json::Object{{"origin", "https://dashboard.example.com"},
                            {"path", "/revenue/weekly"},
                            {"title", "Weekly revenue"},
                            {"tabId", 412},
                            {"frameId", 0},
                            {"documentId", "C0FFEE00C0FFEE00"}}},
      {"capturedAt", "2024-05-01T09:31:00Z"},
      {"fields", json::Array{validMetric("revenue"), validMetric("orders"), validMetric("refunds")}},
      {"destinations", json::Array{"local_processing", "workspace"}},
      {"purpose", "weekly_review.metrics"},
  };
}

using PathStep = std::variant<const char*, int>;

// The value at a path of member names and array positions.
inline json::Value& at(json::Value& root, std::initializer_list<PathStep> path) {
  json::Value* v = &root;
  for (const PathStep& step : path) {
    // A name step indexes an object by member name; an int step indexes an array by position,
    // after a cast to size_t.
    if (const auto* key = std::get_if<const char*>(&step)) {
      v = &v->asObject()[*key];
    } else {
      v = &v->asArray()[static_cast<std::size_t>(std::get<int>(step))];
    }
  }
  return *v;
}

inline void remove(json::Value& root, std::initializer_list<PathStep> parent, const char* key) {
  // The parent path must lead to an object; only that object's member is erased.
  at(root, parent).asObject().erase(key);
}

inline std::string text(const json::Value& v) { return json::write(v); }

// Goes through the validating decoder, so it throws if the fixture stops passing validation.
inline BridgeCaptureMessage validCapture() { return BridgeCaptureMessage::decodeValidated(text(validMessage())); }

}  // namespace bv::test
