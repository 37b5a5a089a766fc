#include "platform/linux/display/undecorated_panel.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace bv {

void keepPanelUndecorated(GtkWindow* panel) {
#ifdef GDK_WINDOWING_WAYLAND
  if (!panel || !GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(panel)))) return;
  // A title bar of its own makes GTK announce client-side decorations; an
  // undecorated window shows none of it.
  if (!gtk_window_get_titlebar(panel)) {
    GtkWidget* none = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_no_show_all(none, TRUE);
    gtk_window_set_titlebar(panel, none);
  }
  gtk_window_set_decorated(panel, FALSE);
  gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(panel)), kUndecoratedPanelClass);
#else
  (void)panel;
#endif
}

}  // namespace bv
