#pragma once

#include <functional>
#include <utility>

#include "core/json/value.h"

namespace bv {

// A request body of any record type. Encoding it writes exactly what the
// record writes; a failure of the record's encoding is the body's failure.
struct AnyEncodable {
  std::function<json::Value()> encodeClosure;

  json::Value encoded() const { return encodeClosure(); }

  // Any record with an `encode(const T&)` beside it.
  template <class T>
  static AnyEncodable of(T record) {
    return AnyEncodable{[record = std::move(record)] { return encode(record); }};
  }
};

}  // namespace bv
