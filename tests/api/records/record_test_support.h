#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/codec.h"

namespace bv::recordtest {

// The failure of decoding `text`; records a test failure when it decodes.
template <class F>
json::DecodeError decodeFailure(std::string_view text, F&& decode) {
  try {
    json::decodeText(text, decode);
  } catch (const json::DecodeError& e) {
    return e;
  }
  ADD_FAILURE() << "decoded without failure: " << text;
  return json::DecodeError(json::DecodeError::Kind::dataCorrupted, {}, "<decoded>");
}

// Where a failure happened, as "claim.inputRefs.Index 0.kind".
inline std::string where(const json::DecodeError& e) { return json::describePath(e.path()); }

// One text that must fail to decode, where, and (when not empty) with what detail.
struct FailureCase {
  std::string text;
  json::DecodeError::Kind kind;
  std::string where;
  std::string detail;
};

template <class F>
void expectFailures(const std::vector<FailureCase>& cases, F&& decode) {
  for (const auto& c : cases) {
    const auto error = decodeFailure(c.text, decode);
    EXPECT_EQ(error.kind(), c.kind) << c.text;
    EXPECT_EQ(where(error), c.where) << c.text;
    if (!c.detail.empty()) {
      EXPECT_EQ(error.detail(), c.detail) << c.text;
    }
  }
}

// Writes the record as text and reads it back.
template <class T, class F>
T roundTrip(const T& record, F&& decode) {
  return json::decodeText(json::write(encode(record)), decode);
}

// The written record parsed again, to look at its members.
template <class T>
json::Object written(const T& record) {
  return json::parse(json::write(encode(record))).asObject();
}

// The member names of the written record.
template <class T>
std::set<std::string> memberNames(const T& record) {
  std::set<std::string> names;
  for (const auto& [name, value] : written(record)) names.insert(name);
  return names;
}

// `text`, a JSON object, with its member `name` removed (or replaced when
// `replacement` is given).
inline std::string withMember(std::string_view text, const std::string& name, std::optional<json::Value> replacement) {
  json::Value v = json::parse(text);
  if (replacement) {
    v.asObject().insert_or_assign(name, *replacement);
  } else {
    v.asObject().erase(name);
  }
  return json::write(v);
}

inline std::string withoutMember(std::string_view text, const std::string& name) {
  return withMember(text, name, std::nullopt);
}

}  // namespace bv::recordtest
