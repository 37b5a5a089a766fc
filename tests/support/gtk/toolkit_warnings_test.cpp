#include "support/toolkit_warnings.h"

#include <glib.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace bv::test {
namespace {

// In a GUI test program a toolkit complaint fails the running test, with
// its text; the app's own warnings and the toolkit's notes do not.
TEST(ToolkitWarnings, FailTheRunningTest) {
  // The toolkit's own check, as a misused call meets it.
  EXPECT_NONFATAL_FAILURE(gtk_widget_show(nullptr), "Gtk-CRITICAL: gtk_widget_show: assertion");
  EXPECT_NONFATAL_FAILURE(g_log("Gtk", G_LOG_LEVEL_CRITICAL, "gtk_widget_event: assertion failed"),
                          "Gtk-CRITICAL: gtk_widget_event: assertion failed");
  EXPECT_NONFATAL_FAILURE(g_log("GLib-GObject", G_LOG_LEVEL_WARNING, "invalid cast"),
                          "GLib-GObject-WARNING: invalid cast");
  g_log("brivanta-settings", G_LOG_LEVEL_WARNING, "a chosen folder cannot be approved");
  g_log("Gtk", G_LOG_LEVEL_MESSAGE, "a note");
}

TEST(ToolkitWarnings, AreFoundInAProgramsOutput) {
  const std::string output =
      "brivanta: warning: the keyring stayed locked\n"
      "(brivanta:4242): Gtk-CRITICAL **: 10:11:12.131: gtk_widget_event: assertion 'WIDGET_REALIZED' failed\n"
      "(brivanta:4242): GLib-GObject-WARNING **: 10:11:12.200: invalid unclassed pointer\n"
      "(brivanta:4242): Gtk-WARNING **: Theme parsing error\n"
      "(brivanta:4242): Gtk-MESSAGE **: 10:11:12.300: a note\n"
      "(brivanta:4242): brivanta-CRITICAL **: ours, logged once\n";
  EXPECT_EQ(toolkitWarningLines(output),
            (std::vector<std::string>{
                "(brivanta:4242): Gtk-CRITICAL **: 10:11:12.131: gtk_widget_event: assertion 'WIDGET_REALIZED' failed",
                "(brivanta:4242): GLib-GObject-WARNING **: 10:11:12.200: invalid unclassed pointer",
                "(brivanta:4242): Gtk-WARNING **: Theme parsing error",
            }));
}

}  // namespace
}  // namespace bv::test
