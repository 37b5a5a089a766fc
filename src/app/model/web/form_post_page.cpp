/*
 * Turns a form POST into an HTML page that submits itself. Only a POST whose content type is
 * form-urlencoded, sent to an address with a host, is accepted. The body must decode into
 * name-value pairs. The page's form posts to the target without its fragment, with one hidden
 * input per pair, and a script submits it on load. Every inserted text is escaped for markup.
 */
#include "app/model/web/form_post_page.h"

#include <string_view>
#include <utility>
#include <vector>

#include "app/model/web/web_address.h"
#include "core/net/url_parts.h"
#include "core/text/markup_escape.h"

namespace bv {

namespace {

bool isFormEncoded(const WebRequest& request) {
  for (const auto& [name, value] : request.headers) {
    // Header names match case-insensitively; the first Content-Type header decides.
    if (asciiLowercased(name) == "content-type") {
      // A prefix test lets parameters such as "; charset=utf-8" follow the type.
      return asciiLowercased(value).starts_with("application/x-www-form-urlencoded");
    }
  }
  return false;
}

// "+" is a space in a form body, which the query reader keeps as it is.
std::optional<std::vector<std::pair<std::string, std::string>>> formPairs(std::string_view body) {
  std::string text(body);
  for (char& c : text) {
    // Replaced before decoding, so an encoded "%2B" still decodes to a literal plus.
    if (c == '+') c = ' ';
  }
  const auto items = queryItems(text);
  if (!items) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> pairs;
  // A pair written without "=" gets an empty value.
  for (const auto& item : *items) pairs.emplace_back(item.name, item.value.value_or(""));
  return pairs;
}

// Text for an attribute value in double quotes, or for element content.
std::string escapedHTML(std::string_view text) { return text::escapedMarkup(text, text::MarkupQuotes::escaped); }

}  // namespace

std::optional<FormPostPage> formPostPage(const WebRequest& request) {
  if (request.method != "POST" || !isFormEncoded(request)) return std::nullopt;
  const auto target = splitURL(request.url);
  if (!target || !target->host) return std::nullopt;
  const auto pairs = formPairs(request.body);
  if (!pairs) return std::nullopt;

  std::string html =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n"
      "<form method=\"post\" enctype=\"application/x-www-form-urlencoded\" accept-charset=\"utf-8\" action=\"" +
      escapedHTML(withoutFragment(request.url)) + "\">\n";
  for (const auto& [name, value] : *pairs) {
    html += "<input type=\"hidden\" name=\"" + escapedHTML(name) + "\" value=\"" + escapedHTML(value) + "\">\n";
  }
  html += "</form>\n<script>document.forms[0].submit();</script>\n</body></html>\n";
  return FormPostPage{withoutFragment(request.url) + "#submit", std::move(html)};
}

}  // namespace bv
