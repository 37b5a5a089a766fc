/*
 * Turns JSON text into the codec's Value tree by feeding nlohmann's SAX events to TreeBuilder,
 * which keeps a stack of open containers and a parallel stack of pending member keys. Scalars and
 * closed containers attach to the container on top, or become the result when nothing is open. Any
 * callback returning false, or a library exception, stops the parse, and parse then throws
 * dataCorrupted with the builder's reason.
 */
#include "core/json/parse.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace bv::json {
namespace {

// Builds the codec's tree straight from nlohmann's event stream, so no
// converting accessor is ever involved and depth is checked as we go.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  Value result;
  std::string failure;

  bool null() override { return put(Value(nullptr)); }
  bool boolean(bool b) override { return put(Value(b)); }
  bool number_integer(number_integer_t i) override { return put(Value(static_cast<std::int64_t>(i))); }
  bool number_unsigned(number_unsigned_t u) override { return put(Value(static_cast<std::uint64_t>(u))); }
  // A literal too large for a double, such as 1e400, arrives here as an infinity and is refused.
  bool number_float(number_float_t d, const string_t&) override {
    if (!std::isfinite(d)) return fail("number out of range");
    return put(Value(static_cast<double>(d)));
  }
  bool string(string_t& s) override { return put(Value(std::move(s))); }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) override { return open(Value(Object{})); }
  bool key(string_t& k) override {
    // keys_ has one slot per open container; the key waits there until put receives the member's
    // value.
    keys_.back() = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value(Array{})); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception& e) override {
    failure = "malformed JSON at byte " + std::to_string(position);
    (void)e;
    return false;
  }

 private:
  std::vector<Value> stack_;
  std::vector<std::string> keys_;

  bool fail(std::string why) {
    failure = std::move(why);
    return false;
  }

  bool put(Value v) {
    if (stack_.empty()) {
      result = std::move(v);
      return true;
    }
    Value& top = stack_.back();
    if (top.isArray()) {
      top.asArray().push_back(std::move(v));
    } else {
      // insert_or_assign keeps the last of repeated keys: {"a":1,"a":2} gives a the value 2.
      top.asObject().insert_or_assign(std::move(keys_.back()), std::move(v));
    }
    return true;
  }

  bool open(Value container) {
    // Checked before pushing, so at most kMaxDepth containers are open at once; the 513th nested
    // bracket fails.
    if (stack_.size() >= kMaxDepth) return fail("JSON nested deeper than " + std::to_string(kMaxDepth) + " levels");
    stack_.push_back(std::move(container));
    keys_.emplace_back();
    return true;
  }

  bool close() {
    Value done = std::move(stack_.back());
    stack_.pop_back();
    keys_.pop_back();
    return put(std::move(done));
  }
};

}  // namespace

Value parse(std::string_view text) {
  TreeBuilder builder;
  bool ok = false;
  try {
    // The final true makes the parse strict: the input must end after one value, so trailing text
    // fails.
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
  } catch (const nlohmann::json::exception&) {
    ok = false;
  }
  if (!ok) {
    throw DecodeError(DecodeError::Kind::dataCorrupted, {},
                      builder.failure.empty() ? "malformed JSON" : builder.failure);
  }
  return std::move(builder.result);
}

}  // namespace bv::json
