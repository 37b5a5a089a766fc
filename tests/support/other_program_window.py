#!/usr/bin/python3
"""Another program's window, for tests of what a screen capture takes: one
big line of text in a window of its own, at a place of the screen, until
the program is ended. It prints "SHOWN" once the window is drawn. The
display comes from the environment (DISPLAY, or WAYLAND_DISPLAY). With
"field", the text is in a field the user types in, and each change of it is
printed as "TYPED <text>".

  other_program_window.py <title> <text> <x> <y> [field]
"""
import sys

import gi

gi.require_version('Gtk', '3.0')
from gi.repository import GLib, Gtk  # noqa: E402

title, text, x, y = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
window = Gtk.Window(title=title)
if sys.argv[5:] == ['field']:
    field = Gtk.Entry(text=text)
    field.connect('changed', lambda f: print('TYPED %s' % f.get_text(), flush=True))
    window.add(field)
else:
    label = Gtk.Label()
    label.set_markup("<span size='xx-large'>%s</span>" % GLib.markup_escape_text(text))
    window.add(label)
window.set_default_size(420, 120)
window.move(x, y)
window.connect('destroy', Gtk.main_quit)


def painted(clock):
    clock.disconnect(handler[0])
    # After this frame is on the screen.
    GLib.idle_add(lambda: print('SHOWN', flush=True))


handler = []
window.connect('realize', lambda w: handler.append(w.get_frame_clock().connect('after-paint', painted)))
window.show_all()
Gtk.main()
