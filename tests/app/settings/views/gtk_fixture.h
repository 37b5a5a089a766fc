#pragma once

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui_session.h"
#include "support/gtk/main_loop.h"
#include "support/scoped_locale.h"

namespace bv::test {

// A colour as "#rrggbb", to compare with a style sheet's.
inline std::string hexOf(const Gdk::RGBA& color) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<int>(color.get_red() * 255 + 0.5),
                static_cast<int>(color.get_green() * 255 + 0.5), static_cast<int>(color.get_blue() * 255 + 0.5));
  return text;
}

// Starts GTK on the session's X server and bus, under a comma-decimal locale.
inline void startGtk(const GuiSession& session) {
  for (const auto& [name, value] : session.environmentIn(kCommaDecimalLocale)) ::setenv(name.c_str(), value.c_str(), 1);
  int argc = 0;
  char** argv = nullptr;
  ASSERT_TRUE(gtk_init_check(&argc, &argv)) << "no display at " << session.display();
  // GTK took the comma-decimal locale: numbers meant for machines must not follow it.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",") << kCommaDecimalLocale << " is not generated";
  Gtk::Main::init_gtkmm_internals();
}

// An X server and session bus of the test's own, with GTK started on them.
// One per process (ctest runs each test in a process of its own).
class GtkTest : public ::testing::Test {
 protected:
  void SetUp() override { startGtk(session); }

  GuiSession session;
};

}  // namespace bv::test
