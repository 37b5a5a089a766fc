#include "support/toolkit_warnings.h"

#include <algorithm>
#include <array>
#include <regex>

namespace bv::test {

namespace {

// The libraries whose complaints mean the code misuses them.
constexpr std::array<std::string_view, 14> kToolkitDomains = {
    "Gtk", "Gdk",    "GLib",  "GLib-GObject", "GLib-GIO", "Pango",   "GdkPixbuf",
    "Atk", "glibmm", "giomm", "gtkmm",        "gdkmm",    "pangomm", "atkmm",
};

// Messages of the test machine or of another program rather than of the
// code: each names its domain, the start of its text and its end.
struct AllowedMessage {
  std::string_view domain;
  std::string_view start;
  std::string_view end;
};
constexpr std::array<AllowedMessage, 1> kAllowed = {
    // Another program destroyed one of the app's windows, as the test of that
    // does: GDK says so whatever the app does next.
    AllowedMessage{"Gdk", "GdkWindow ", " unexpectedly destroyed"},
};

bool isToolkitDomain(std::string_view domain) {
  return std::find(kToolkitDomains.begin(), kToolkitDomains.end(), domain) != kToolkitDomains.end();
}

}  // namespace

bool failsGuiTest(std::string_view domain, std::string_view level, std::string_view message) {
  if (level != "WARNING" && level != "CRITICAL") return false;
  if (!isToolkitDomain(domain)) return false;
  return std::none_of(kAllowed.begin(), kAllowed.end(), [&](const AllowedMessage& allowed) {
    return allowed.domain == domain && message.starts_with(allowed.start) && message.ends_with(allowed.end);
  });
}

std::vector<std::string> toolkitWarningLines(std::string_view output) {
  // "(program:123): Gtk-CRITICAL **: 10:11:12.131: gtk_widget_event: ..."
  static const std::regex line(R"(([A-Za-z][A-Za-z-]*)-(WARNING|CRITICAL) \*\*: (?:[0-9:.]+: )?(.*))");
  std::vector<std::string> found;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    const std::string text(output.substr(start, end - start));
    std::smatch match;
    if (std::regex_search(text, match, line) && failsGuiTest(match.str(1), match.str(2), match.str(3))) {
      found.push_back(text);
    }
    start = end + 1;
  }
  return found;
}

}  // namespace bv::test
