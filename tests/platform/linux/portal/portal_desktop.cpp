/*
 * Starts xdg-desktop-portal on a private bus and drives the test's GlobalShortcuts backend through
 * its control interface. The constructor can write a .portal file that only this folder holds,
 * start the backend and wait for its name, then start the frontend and wait for the portal's name.
 * Every other method calls one control method on the backend and turns the GVariant reply into
 * plain values, or gives a zero or empty result when there is no reply.
 */
#include "platform/linux/portal/portal_desktop.h"

#include <gio/gio.h>

#include <fstream>

#include "support/dbus/dbus_mock.h"

namespace bv::test {

namespace {

constexpr const char* kBackendName = "org.freedesktop.impl.portal.desktop.brivantatest";
constexpr const char* kControlPath = "/org/brivanta/TestBackend";
constexpr const char* kControl = "org.brivanta.TestBackend";
constexpr const char* kDesktopName = "brivanta-test";
// Each of the two name waits may take this long.
constexpr auto kStart = std::chrono::seconds(30);

}  // namespace

PortalDesktop::PortalDesktop(bool withBackend) {
  const auto log = bus_.scratch() / "children.log";
  // The frontend reads the backends of this folder alone, and picks the
  // one whose UseIn names the current desktop.
  if (withBackend) {
    std::ofstream(portals_.path() / "brivanta-test.portal")
        << "[portal]\nDBusName=" << kBackendName
        << "\nInterfaces=org.freedesktop.impl.portal.GlobalShortcuts;\nUseIn=" << kDesktopName << "\n";
    backend_.emplace(
        std::vector<std::string>{
            "/usr/bin/python3", std::string(BV_SOURCE_DIR) + "/tests/platform/linux/portal/global_shortcuts_backend.py",
            kBackendName},
        std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", bus_.address()}}, std::nullopt, log);
    // If the backend never takes its name, the frontend is not started and ready_ stays false.
    if (!bus_.waitForName(kBackendName, kStart)) return;
  }
  frontend_.emplace(std::vector<std::string>{"/usr/libexec/xdg-desktop-portal"},
                    std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                                                       {"DBUS_SYSTEM_BUS_ADDRESS", bus_.address()},
                                                       {"XDG_DESKTOP_PORTAL_DIR", portals_.path().string()},
                                                       {"XDG_CURRENT_DESKTOP", kDesktopName},
                                                       {"GSETTINGS_BACKEND", "memory"}},
                    std::nullopt, log);
  // Ready only once the frontend owns its well-known name.
  ready_ = bus_.waitForName("org.freedesktop.portal.Desktop", kStart);
}

namespace {

GVariant* control(const std::string& address, const char* method, GVariant* arguments) {
  return callOnBus(address, kBackendName, kControlPath, kControl, method, arguments);
}

void drop(GVariant* reply) {
  if (reply) g_variant_unref(reply);
}

}  // namespace

unsigned PortalDesktop::activate(const std::string& id) {
  GVariant* reply = control(address(), "Activate", g_variant_new("(s)", id.c_str()));
  guint32 count = 0;
  // With no reply the count stays 0.
  if (reply) g_variant_get(reply, "(u)", &count);
  drop(reply);
  return count;
}

void PortalDesktop::assignTrigger(const std::string& trigger) {
  drop(control(address(), "AssignTrigger", g_variant_new("(s)", trigger.c_str())));
}

void PortalDesktop::changeTrigger(const std::string& id, const std::string& trigger) {
  drop(control(address(), "ChangeTrigger", g_variant_new("(ss)", id.c_str(), trigger.c_str())));
}

void PortalDesktop::holdAnswers(bool hold) { drop(control(address(), "HoldAnswers", g_variant_new("(b)", hold))); }

void PortalDesktop::holdAnswersTo(const std::string& method) {
  drop(control(address(), "HoldAnswersTo", g_variant_new("(s)", method.c_str())));
}

void PortalDesktop::bindNothing(bool nothing) {
  drop(control(address(), "BindNothing", g_variant_new("(b)", nothing)));
}

void PortalDesktop::failBinds(bool fail) { drop(control(address(), "FailBinds", g_variant_new("(b)", fail))); }

std::map<std::string, std::vector<std::string>> PortalDesktop::sessions() {
  std::map<std::string, std::vector<std::string>> out;
  // A null argument sends the call with no parameters; with no reply the map is empty.
  GVariant* reply = control(address(), "Sessions", nullptr);
  if (!reply) return out;
  GVariantIter* iter = nullptr;
  g_variant_get(reply, "(a{sas})", &iter);
  const char* session = nullptr;
  GVariantIter* ids = nullptr;
  // "&s" borrows each string from the reply, so the strings are copied into `out` before the reply
  // is released. Each inner iterator is freed on every pass.
  while (g_variant_iter_next(iter, "{&sas}", &session, &ids)) {
    // The entry is created even when a session bound no ids, so a keyless session still counts in
    // sessions().
    auto& bound = out[session];
    const char* id = nullptr;
    while (g_variant_iter_next(ids, "&s", &id)) bound.push_back(id);
    g_variant_iter_free(ids);
  }
  g_variant_iter_free(iter);
  drop(reply);
  return out;
}

std::vector<std::string> PortalDesktop::closedSessions() {
  std::vector<std::string> out;
  GVariant* reply = control(address(), "ClosedSessions", nullptr);
  if (!reply) return out;
  GVariantIter* iter = nullptr;
  g_variant_get(reply, "(as)", &iter);
  const char* session = nullptr;
  while (g_variant_iter_next(iter, "&s", &session)) out.push_back(session);
  g_variant_iter_free(iter);
  drop(reply);
  return out;
}

}  // namespace bv::test
