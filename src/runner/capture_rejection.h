#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace bv {

// Why a confirmed capture is not sent. It carries no sentence of its own:
// what() is its plain textual form, the case name with its labelled values,
// e.g. invalid(fields: ["adapter.id", "fields[0].label"]) or grantExpired.
class CaptureRejection : public std::runtime_error {
 public:
  enum class Kind { invalid, tooManyMetrics, hashMismatch, grantExpired };

  // The paths of the failing parts, in check order.
  static CaptureRejection invalid(std::vector<std::string> fields);
  // More metrics than a capture may hold.
  static CaptureRejection tooManyMetrics(std::int64_t count);
  // The metrics' content hash is not the one the grant was asked for.
  static CaptureRejection hashMismatch(std::string expected, std::string actual);
  // The claimed step ran too long after the grant was prepared.
  static CaptureRejection grantExpired();

  Kind kind() const noexcept { return kind_; }
  const std::vector<std::string>& fields() const noexcept { return fields_; }
  std::int64_t count() const noexcept { return count_; }
  const std::string& expected() const noexcept { return expected_; }
  const std::string& actual() const noexcept { return actual_; }

  friend bool operator==(const CaptureRejection& a, const CaptureRejection& b) {
    return a.kind_ == b.kind_ && a.fields_ == b.fields_ && a.count_ == b.count_ && a.expected_ == b.expected_ &&
           a.actual_ == b.actual_;
  }

 private:
  CaptureRejection(Kind kind, std::vector<std::string> fields, std::int64_t count, std::string expected,
                   std::string actual);

  Kind kind_;
  std::vector<std::string> fields_;
  std::int64_t count_;
  std::string expected_;
  std::string actual_;
};

}  // namespace bv
