/*
 * Turns &, < and > into entities, one character at a time, leaving every other byte, quotes
 * included, as it was.
 */
#include "platform/linux/notifications/notification_markup.h"

namespace bv {

std::string escapeNotificationMarkup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace bv
