#!/usr/bin/python3
"""A desktop's GlobalShortcuts portal backend for tests.

The real portal frontend (xdg-desktop-portal) talks to it on a private bus
as it would to KDE's or GNOME's. It assigns each shortcut its preferred
trigger, or the one the test set with AssignTrigger, emits Activated when
the test calls Activate, and can hold its answers (all, or one method's) to
play a desktop that does not answer, bind nothing until the user picks a
key (as KDE does), or fail a bind. Usage: global_shortcuts_backend.py BUS_NAME
"""
import sys

from gi.repository import Gio, GLib

DESKTOP_PATH = '/org/freedesktop/portal/desktop'
CONTROL_PATH = '/org/brivanta/TestBackend'
IMPL = 'org.freedesktop.impl.portal.GlobalShortcuts'

NODE = Gio.DBusNodeInfo.new_for_xml('''<node>
 <interface name="org.freedesktop.impl.portal.GlobalShortcuts">
  <method name="CreateSession">
   <arg type="o" direction="in"/><arg type="o" direction="in"/><arg type="s" direction="in"/>
   <arg type="a{sv}" direction="in"/><arg type="u" direction="out"/><arg type="a{sv}" direction="out"/>
  </method>
  <method name="BindShortcuts">
   <arg type="o" direction="in"/><arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/>
   <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
   <arg type="u" direction="out"/><arg type="a{sv}" direction="out"/>
  </method>
  <method name="ListShortcuts">
   <arg type="o" direction="in"/><arg type="o" direction="in"/>
   <arg type="u" direction="out"/><arg type="a{sv}" direction="out"/>
  </method>
  <signal name="Activated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
  <signal name="Deactivated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
  <signal name="ShortcutsChanged"><arg type="o"/><arg type="a(sa{sv})"/></signal>
  <property name="version" type="u" access="read"/>
 </interface>
 <interface name="org.freedesktop.impl.portal.Session">
  <method name="Close"/>
  <signal name="Closed"/>
  <property name="version" type="u" access="read"/>
 </interface>
 <interface name="org.brivanta.TestBackend">
  <method name="Activate"><arg type="s" direction="in"/><arg type="u" direction="out"/></method>
  <method name="AssignTrigger"><arg type="s" direction="in"/></method>
  <method name="ChangeTrigger"><arg type="s" direction="in"/><arg type="s" direction="in"/></method>
  <method name="HoldAnswers"><arg type="b" direction="in"/></method>
  <method name="HoldAnswersTo"><arg type="s" direction="in"/></method>
  <method name="BindNothing"><arg type="b" direction="in"/></method>
  <method name="FailBinds"><arg type="b" direction="in"/></method>
  <method name="Sessions"><arg type="a{sas}" direction="out"/></method>
  <method name="ClosedSessions"><arg type="as" direction="out"/></method>
 </interface>
</node>''')


class Backend:
    def __init__(self, bus):
        self.bus = bus
        # Open session path -> {shortcut id: (description, trigger)}.
        self.sessions = {}
        self.closed = []
        self.session_ids = {}
        self.assigned = None
        self.hold = False
        self.hold_method = None
        self.bind_nothing = False
        self.fail_binds = False
        self.held = []
        for name in (IMPL, 'org.brivanta.TestBackend'):
            path = DESKTOP_PATH if name == IMPL else CONTROL_PATH
            bus.register_object(path, NODE.lookup_interface(name), self.call, self.get_property, None)

    def get_property(self, bus, sender, path, interface, name):
        return GLib.Variant('u', 1)

    def shortcut_items(self, session):
        items = []
        for shortcut_id, (description, trigger) in self.sessions.get(session, {}).items():
            items.append((shortcut_id, {'description': GLib.Variant('s', description),
                                        'trigger_description': GLib.Variant('s', trigger)}))
        return items

    def shortcut_list(self, session):
        return {'shortcuts': GLib.Variant('a(sa{sv})', self.shortcut_items(session))}

    def answer(self, invocation, value):
        if self.hold or self.hold_method == invocation.get_method_name():
            self.held.append((invocation, value))
            return
        invocation.return_value(value)

    def call(self, bus, sender, path, interface, method, params, invocation):
        args = params.unpack()
        if interface == 'org.freedesktop.impl.portal.Session':
            self.close(path)
            invocation.return_value(None)
        elif method == 'CreateSession':
            session = args[1]
            self.sessions[session] = {}
            self.session_ids[session] = bus.register_object(
                session, NODE.lookup_interface('org.freedesktop.impl.portal.Session'), self.call,
                self.get_property, None)
            self.answer(invocation, GLib.Variant('(ua{sv})', (0, {'session_handle': GLib.Variant('s', session)})))
        elif method == 'BindShortcuts':
            session = args[1]
            if session not in self.sessions:
                return invocation.return_value(GLib.Variant('(ua{sv})', (2, {})))
            if self.fail_binds:
                return invocation.return_dbus_error('org.freedesktop.DBus.Error.Failed', 'no shortcuts today')
            if self.bind_nothing:
                return self.answer(invocation, GLib.Variant('(ua{sv})', (0, {'shortcuts': GLib.Variant('a(sa{sv})', [])})))
            for shortcut_id, options in args[2]:
                trigger = self.assigned or options.get('preferred_trigger', '')
                self.sessions[session][shortcut_id] = (options.get('description', ''), trigger)
            self.answer(invocation, GLib.Variant('(ua{sv})', (0, self.shortcut_list(session))))
        elif method == 'ListShortcuts':
            self.answer(invocation, GLib.Variant('(ua{sv})', (0, self.shortcut_list(args[1]))))
        elif method == 'Activate':
            count = 0
            stamp = GLib.get_monotonic_time() // 1000
            for session, shortcuts in list(self.sessions.items()):
                if args[0] not in shortcuts:
                    continue
                count += 1
                for signal in ('Activated', 'Deactivated'):
                    bus.emit_signal(None, DESKTOP_PATH, IMPL, signal,
                                    GLib.Variant('(osta{sv})', (session, args[0], stamp, {})))
            invocation.return_value(GLib.Variant('(u)', (count,)))
        elif method == 'ChangeTrigger':
            # The user gave a bound shortcut another key in the desktop's settings.
            for session, shortcuts in self.sessions.items():
                if args[0] in shortcuts:
                    shortcuts[args[0]] = (shortcuts[args[0]][0], args[1])
                    bus.emit_signal(None, DESKTOP_PATH, IMPL, 'ShortcutsChanged',
                                    GLib.Variant('(oa(sa{sv}))', (session, self.shortcut_items(session))))
            invocation.return_value(None)
        elif method == 'AssignTrigger':
            self.assigned = args[0] or None
            invocation.return_value(None)
        elif method == 'HoldAnswersTo':
            self.hold_method = args[0]
            invocation.return_value(None)
        elif method == 'BindNothing':
            self.bind_nothing = args[0]
            invocation.return_value(None)
        elif method == 'FailBinds':
            self.fail_binds = args[0]
            invocation.return_value(None)
        elif method == 'HoldAnswers':
            self.hold = args[0]
            if not self.hold:
                self.hold_method = None
                for held, value in self.held:
                    held.return_value(value)
                self.held = []
            invocation.return_value(None)
        elif method == 'Sessions':
            value = {session: sorted(shortcuts) for session, shortcuts in self.sessions.items()}
            invocation.return_value(GLib.Variant('(a{sas})', (value,)))
        elif method == 'ClosedSessions':
            invocation.return_value(GLib.Variant('(as)', (self.closed,)))

    def close(self, session):
        if session not in self.sessions:
            return
        del self.sessions[session]
        self.closed.append(session)
        self.bus.unregister_object(self.session_ids.pop(session))


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    backend = Backend(bus)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(bus, sys.argv[1], Gio.BusNameOwnerFlags.NONE, None, lambda *a: loop.quit())
    loop.run()
    return backend


if __name__ == '__main__':
    main()
