#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bv::test {

// Whether a GLib log message of `domain` at `level` ("WARNING" or
// "CRITICAL") is a toolkit complaint that fails a GUI test: a warning or
// critical of GTK, GDK, GLib, GObject, GIO, Pango, GdkPixbuf or the C++
// bindings, unless the environment's own (listed in the source, each with
// its reason).
bool failsGuiTest(std::string_view domain, std::string_view level, std::string_view message);

// The lines of a program's output (GLib's "Domain-LEVEL **: ..." form) that
// fail a GUI test by the same rule.
std::vector<std::string> toolkitWarningLines(std::string_view output);

}  // namespace bv::test
