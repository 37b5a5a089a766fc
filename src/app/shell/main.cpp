#include <gio/gio.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/shell/shell_application.h"
#include "core/log/log.h"
#include "platform/linux/glib/glib_log_sink.h"

// The web engine, built without type information, releases its shared
// pointers through this program's copy of the standard library's release
// code, which a sanitizer build checks for the dynamic type the engine never
// recorded. This file is built without that check and comes first in the
// link: using a shared pointer here makes its copy the one everybody calls.
void bvReleaseSharedPointerUnchecked() { std::make_shared<int>(0).reset(); }

int main(int argc, char** argv) {
  // Records go to GLib's structured log (journald, G_MESSAGES_DEBUG); set
  // before any thread starts.
  bv::log::setSink(&bv::glib::logSink);
  // The fonts' configuration is read on a thread of the text library from
  // the moment its font map exists; made first, that overlaps the toolkit's
  // start instead of holding up the first frame's text.
  pango_cairo_font_map_get_default();
  // Connecting to the session bus (for the single instance) likewise
  // overlaps the toolkit's start; registering then finds it ready.
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, nullptr, nullptr);
  bv::ShellApplication application;
  const int status = application.run(argc, argv);
  // The quit steps have run; background threads end with the process
  // instead of being stopped one by one.
  std::fflush(nullptr);
  std::_Exit(status);
}
