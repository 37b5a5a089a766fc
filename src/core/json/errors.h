#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace bv::json {

// One step from the top of a document to a value: a member name or an array index.
struct PathItem {
  std::string key;
  std::optional<std::size_t> index;
  bool operator==(const PathItem&) const = default;
};
using CodingPath = std::vector<PathItem>;

// Member names joined with "."; an array element is "Index " and its position
// (so the first metric's value is "fields.Index 0.value").
std::string describePath(const CodingPath& path);

// Why a document did not decode into a record.
class DecodeError : public std::runtime_error {
 public:
  enum class Kind {
    typeMismatch,   // a value of the wrong JSON type
    valueNotFound,  // null where a value is required
    keyNotFound,    // a required member is absent
    dataCorrupted,  // not JSON, too deep, a number that does not fit, text outside an enumeration
  };

  DecodeError(Kind kind, CodingPath path, std::string detail);

  Kind kind() const { return kind_; }
  const CodingPath& path() const { return path_; }
  // For keyNotFound: the missing member's name. Otherwise a short explanation.
  const std::string& detail() const { return detail_; }

  friend bool operator==(const DecodeError& a, const DecodeError& b) {
    return a.kind_ == b.kind_ && a.path_ == b.path_ && a.detail_ == b.detail_;
  }

 private:
  Kind kind_;
  CodingPath path_;
  std::string detail_;
};

// Encoding fails only for numbers JSON cannot express.
class EncodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace bv::json
