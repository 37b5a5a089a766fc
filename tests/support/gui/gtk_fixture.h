#pragma once

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cstdio>
#include <string>

#include "support/gtk/main_loop.h"
#include "support/temp_dir.h"
#include "toolkit_session.h"

namespace bv::test {

// A colour as "#rrggbb", to compare with a style sheet's.
inline std::string hexOf(const Gdk::RGBA& color) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<int>(color.get_red() * 255 + 0.5),
                static_cast<int>(color.get_green() * 255 + 0.5), static_cast<int>(color.get_blue() * 255 + 0.5));
  return text;
}

// GTK on this process's toolkit session (toolkit_session.h), shared by
// the tests of the program; each test's own files go in `scratch`.
class GtkTest : public ::testing::Test {
 protected:
  const GuiSession& session = toolkitSession();
  TempDir scratch;
};

}  // namespace bv::test
