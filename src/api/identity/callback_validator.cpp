/*
 * Checks an address sent back to the app's scheme in this order: scheme, URL shape, host and path,
 * then a query of exactly one code and one state, then that state against the pending intent.
 * Scheme and host compare case-insensitively in ASCII, and the path compares exactly after
 * percent-decoding.
 */
#include "api/identity/callback_validator.h"

#include <algorithm>
#include <cstddef>

#include "bv/bundle_info.h"
#include "core/net/url_parts.h"

namespace bv {

namespace {

constexpr std::string_view kScheme = bundle::kURLScheme;

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The scheme as written before the first ":", when the text has one.
std::optional<std::string_view> leadingScheme(std::string_view address) {
  const auto colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  // A candidate scheme holding "/", "?" or "#" is refused. In "a/b:c" the text before the colon is
  // "a/b", so there is no scheme; a leading colon also gives none.
  if (address.substr(0, colon).find_first_of("/?#") != std::string_view::npos) return std::nullopt;
  return address.substr(0, colon);
}

}  // namespace

CallbackValidator::Result CallbackValidator::validate(std::string_view address) {
  const auto scheme = leadingScheme(address);
  if (!scheme || asciiLower(*scheme) != kScheme) return Rejection::wrongScheme;

  // An address that does not split cannot be one of ours.
  const auto parts = splitURL(address);
  if (!parts || parts->user || parts->password || parts->port || parts->fragment) return Rejection::unexpectedShape;

  const auto host = percentDecode(parts->host.value_or(""));
  const auto path = percentDecode(parts->path);
  if (!host || !path) return Rejection::unexpectedShape;
  const std::string lowerHost = asciiLower(*host);

  // The resume address is accepted even with nothing pending, and it leaves `pending` untouched.
  if (lowerHost == "desktop-auth" && *path == "/resume") return Outcome::resumeRequested();
  if (*path != "/finish") return Rejection::unexpectedShape;
  if (!pending) return Rejection::nothingPending;

  const std::string_view expectedHost = pending->purpose == Purpose::pairing ? "desktop-pair" : "desktop-auth";
  if (lowerHost != expectedHost) return Rejection::purposeMismatch;

  const auto items = queryItems(parts->query.value_or(""));
  // Two items with each name once means exactly "code" and "state". For example, "code=a&state=b"
  // passes, but an extra or repeated item is badQuery.
  if (!items || items->size() != 2) return Rejection::badQuery;
  auto named = [&](std::string_view name) { return std::ranges::count(*items, name, &QueryItem::name); };
  if (named("code") != 1 || named("state") != 1) return Rejection::badQuery;
  auto valueOf = [&](std::string_view name) { return std::ranges::find(*items, name, &QueryItem::name)->value; };
  const auto code = valueOf("code");
  const auto state = valueOf("state");
  if (!code || code->empty() || !state || state->empty()) return Rejection::badQuery;

  // A state that matches a superseded intent of the same purpose is reported apart from an unknown
  // one. Either way, the pending flow keeps waiting.
  if (!constantTimeEqual(*state, pending->state)) {
    const bool earlier = std::ranges::any_of(superseded, [&](const Intent& intent) {
      return intent.purpose == pending->purpose && constantTimeEqual(*state, intent.state);
    });
    return earlier ? Rejection::superseded : Rejection::stateMismatch;
  }
  pending.reset();
  return Outcome::authorized(*code);
}

bool CallbackValidator::constantTimeEqual(std::string_view a, std::string_view b) {
  // The lengths go into the difference, and each text is indexed modulo its own size. The loop
  // therefore runs the longer length with no early exit, and an empty text contributes zero bytes.
  std::size_t difference = a.size() ^ b.size();
  const std::size_t length = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char x = a.empty() ? 0 : static_cast<unsigned char>(a[i % a.size()]);
    const unsigned char y = b.empty() ? 0 : static_cast<unsigned char>(b[i % b.size()]);
    difference |= static_cast<std::size_t>(x ^ y);
  }
  return difference == 0;
}

}  // namespace bv
