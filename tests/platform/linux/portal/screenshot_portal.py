#!/usr/bin/python3
"""A desktop's Screenshot portal for tests, on the test's private bus.

It owns org.freedesktop.portal.Desktop as the real frontend does and answers
Screenshot through a Request object, as the portal documents it. Usage:
screenshot_portal.py MODE PICTURE LOG, MODE being "answer" (a copy of PICTURE
in the temporary folder is the answer) or "silent" (no answer ever). Each
call's parent window and each Close of a request are written to LOG.
"""
import os
import shutil
import sys
import tempfile

from gi.repository import Gio, GLib

DESKTOP_PATH = '/org/freedesktop/portal/desktop'

NODE = Gio.DBusNodeInfo.new_for_xml('''<node>
 <interface name="org.freedesktop.portal.Screenshot">
  <method name="Screenshot">
   <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
  </method>
  <property name="version" type="u" access="read"/>
 </interface>
 <interface name="org.freedesktop.portal.Request">
  <method name="Close"/>
  <signal name="Response"><arg type="u"/><arg type="a{sv}"/></signal>
 </interface>
</node>''')


class Portal:
    def __init__(self, bus, mode, picture, log):
        self.bus, self.mode, self.picture, self.log = bus, mode, picture, log
        self.requests = {}
        bus.register_object(DESKTOP_PATH, NODE.lookup_interface('org.freedesktop.portal.Screenshot'), self.call,
                            lambda *a: GLib.Variant('u', 2), None)

    def note(self, line):
        with open(self.log, 'a') as out:
            out.write(line + '\n')

    def call(self, bus, sender, path, interface, method, params, invocation):
        if interface == 'org.freedesktop.portal.Request':
            self.note('close ' + path)
            bus.unregister_object(self.requests.pop(path))
            return invocation.return_value(None)
        parent, options = params.unpack()
        token = options.get('handle_token', 'fallback')
        request = '%s/request/%s/%s' % (DESKTOP_PATH, sender[1:].replace('.', '_'), token)
        self.requests[request] = bus.register_object(
            request, NODE.lookup_interface('org.freedesktop.portal.Request'), self.call, None, None)
        self.note('screenshot parent=%s interactive=%s' % (parent, str(options.get('interactive')).lower()))
        invocation.return_value(GLib.Variant('(o)', (request,)))
        if self.mode == 'answer':
            GLib.idle_add(self.answer, sender, request)

    def answer(self, sender, request):
        fd, copy = tempfile.mkstemp(prefix='bv-portal-test-', suffix='.png', dir='/tmp')
        os.close(fd)
        shutil.copyfile(self.picture, copy)
        self.bus.emit_signal(sender, request, 'org.freedesktop.portal.Request', 'Response',
                             GLib.Variant('(ua{sv})', (0, {'uri': GLib.Variant('s', 'file://' + copy)})))
        self.note('answered ' + copy)
        return False


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    portal = Portal(bus, *sys.argv[1:4])
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(bus, 'org.freedesktop.portal.Desktop', Gio.BusNameOwnerFlags.NONE, None,
                                   lambda *a: loop.quit())
    loop.run()
    return portal


if __name__ == '__main__':
    main()
