/*
 * Serializes a Value tree to compact JSON by visiting each storage alternative recursively,
 * writing object members in the map's sorted key order. Strings are repaired to valid UTF-8 first
 * and then escaped in runs, and each double takes an integer, fixed or general form so the text
 * stays readable.
 */
#include "core/json/write.h"

#include <charconv>
#include <cmath>

#include "core/json/errors.h"
#include "core/text/utf8.h"

namespace bv::json {
namespace {

void writeDouble(std::string& out, double d) {
  if (!std::isfinite(d)) throw EncodeError("cannot encode a non-finite number in JSON");
  char buffer[64];
  // Whole values within the exact-integer range print as integers ("3", not "3.0").
  if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) {
    // Below 2^53 every whole double converts to int64 exactly, so 42.0 prints "42".
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(d));
    // The int64 cast loses the sign of -0.0, so it is put back: -0.0 prints "-0".
    if (d == 0 && std::signbit(d)) out += '-';
    out.append(buffer, end);
    return;
  }
  // Values people send (a rate of 0.000001) are written without an exponent,
  // as JavaScript writes them, for whoever reads the request.
  const double magnitude = std::fabs(d);
  // For example, 0.000001 lies in range and prints in fixed form as "0.000001", while 1e-8 or 1e21
  // fall outside and are written with an exponent.
  const auto format = magnitude >= 1e-7 && magnitude < 1e21 ? std::chars_format::fixed : std::chars_format::general;
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d, format);
  out.append(buffer, end);
}

}  // namespace

void appendString(std::string& out, std::string_view raw, WriteOptions options) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string repaired;
  // repaired owns the corrected text only when raw was invalid, keeping the view valid through the
  // loop.
  const std::string_view text = text::isValidUTF8(raw) ? raw : (repaired = text::toValidUTF8(raw));
  out += '"';
  // Runs that need no escape are copied whole.
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes of 0x80 and above pass through, so valid multi-byte UTF-8 is copied unchanged.
    if (c >= 0x20 && c != '"' && c != '\\' && (c != '/' || !options.escapeSlashes)) continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    out += '\\';
    switch (c) {
      case '"':
      case '\\':
      case '/': out += static_cast<char>(c); break;
      case '\n': out += 'n'; break;
      case '\r': out += 'r'; break;
      case '\t': out += 't'; break;
      case '\b': out += 'b'; break;
      case '\f': out += 'f'; break;
      default:
        out.append("u00", 3);
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(text.substr(run));
  out += '"';
}

namespace {

void writeValue(std::string& out, const Value& value, const WriteOptions& options) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          out += "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) {
          char buffer[24];
          // 24 bytes hold the 20 digits of the largest uint64, or a sign and 19 digits.
          auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
          out.append(buffer, end);
        } else if constexpr (std::is_same_v<T, double>) {
          writeDouble(out, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          appendString(out, v, options);
        } else if constexpr (std::is_same_v<T, Array>) {
          out += '[';
          for (std::size_t i = 0; i < v.size(); ++i) {
            if (i) out += ',';
            writeValue(out, v[i], options);
          }
          out += ']';
        } else {
          out += '{';
          bool first = true;
          for (const auto& [key, member] : v) {
            if (!first) out += ',';
            first = false;
            appendString(out, key, options);
            out += ':';
            writeValue(out, member, options);
          }
          out += '}';
        }
      },
      value.storage());
}

}  // namespace

std::string write(const Value& value, WriteOptions options) {
  std::string out;
  writeValue(out, value, options);
  return out;
}

}  // namespace bv::json
