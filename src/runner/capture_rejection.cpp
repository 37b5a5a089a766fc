/*
 * Builds a capture rejection's what() text from its case and values. Every public factory funnels
 * into one private constructor.
 */
#include "runner/capture_rejection.h"

#include <utility>

#include "core/errors/case_description.h"
#include "core/text/number_text.h"

namespace bv {
namespace {

// Wraps text in double quotes and escapes any quote or backslash inside it, so a"b becomes "a\"b".
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// Each case lists its own values. For example, invalid with fields a and b reads invalid(fields:
// ["a", "b"]), and tooManyMetrics with 60 reads tooManyMetrics(count: 60).
std::string describe(CaptureRejection::Kind kind, const std::vector<std::string>& fields, std::int64_t count,
                     const std::string& expected, const std::string& actual) {
  switch (kind) {
    case CaptureRejection::Kind::invalid: {
      std::string list;
      for (const std::string& field : fields) list += (list.empty() ? "" : ", ") + quoted(field);
      return caseDescription("invalid", {"fields: [" + list + "]"});
    }
    case CaptureRejection::Kind::tooManyMetrics:
      return caseDescription("tooManyMetrics", {"count: " + text::decimal(count)});
    case CaptureRejection::Kind::hashMismatch:
      return caseDescription("hashMismatch", {"expected: " + quoted(expected), "actual: " + quoted(actual)});
    // grantExpired carries no values, so it falls through to the bare case name.
    case CaptureRejection::Kind::grantExpired: break;
  }
  return caseDescription("grantExpired");
}

}  // namespace

// The base is built from the arguments before any member takes them, so moving them into the
// fields afterwards is fine.
CaptureRejection::CaptureRejection(Kind kind, std::vector<std::string> fields, std::int64_t count, std::string expected,
                                   std::string actual)
    : std::runtime_error(describe(kind, fields, count, expected, actual)),
      kind_(kind),
      fields_(std::move(fields)),
      count_(count),
      expected_(std::move(expected)),
      actual_(std::move(actual)) {}

CaptureRejection CaptureRejection::invalid(std::vector<std::string> fields) {
  return CaptureRejection(Kind::invalid, std::move(fields), 0, {}, {});
}

CaptureRejection CaptureRejection::tooManyMetrics(std::int64_t count) {
  return CaptureRejection(Kind::tooManyMetrics, {}, count, {}, {});
}

CaptureRejection CaptureRejection::hashMismatch(std::string expected, std::string actual) {
  return CaptureRejection(Kind::hashMismatch, {}, 0, std::move(expected), std::move(actual));
}

CaptureRejection CaptureRejection::grantExpired() { return CaptureRejection(Kind::grantExpired, {}, 0, {}, {}); }

}  // namespace bv
