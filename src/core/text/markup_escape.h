#pragma once

#include <string>
#include <string_view>

namespace bv::text {

// Whether escapedMarkup also turns quotes into entities: needed inside an
// attribute value; element content (a notification body) keeps them.
enum class MarkupQuotes { kept, escaped };

// Outside text placed in HTML or notification markup as plain text: "&",
// "<" and ">" become entities, and with MarkupQuotes::escaped '"' and "'"
// too, so it never turns into markup.
std::string escapedMarkup(std::string_view text, MarkupQuotes quotes);

}  // namespace bv::text
