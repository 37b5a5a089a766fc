/*
 * Calls logind's Manager.Inhibit over D-Bus, either blocking or asynchronously, and turns the
 * reply into an Inhibition. That is either the descriptor logind passed in the reply's descriptor
 * list or a failure text. Both paths send the same arguments with the same timeout and finish in
 * inhibitionOf, which takes ownership of the reply, the list and the error.
 */
#include "platform/linux/power/logind_inhibit.h"

#include <gio/gunixfdlist.h>

#include <memory>
#include <utility>

#include "platform/linux/glib/glib_ptr.h"

namespace bv::logind {

namespace {

constexpr int kCallTimeoutMs = 5000;
constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";

GVariant* arguments(const char* what, const std::string& why, const char* mode) {
  // g_variant_new returns a floating reference, which the D-Bus call consumes.
  return g_variant_new("(ssss)", what, "Brivanta", why.c_str(), mode);
}

// Takes the reply, the descriptor list and the error.
Inhibition inhibitionOf(const char* what, GVariant* replyRaw, GUnixFDList* fds, GError* errorRaw) {
  // The reply, list and error are wrapped at once, so every return path releases whichever of them
  // are non-null.
  glib::VariantPtr reply(replyRaw);
  glib::ObjectPtr<GUnixFDList> fdList(fds);
  glib::ErrorPtr error(errorRaw);
  Inhibition out;
  if (reply) {
    gint32 index = -1;
    // The reply's handle is an index into fdList, not a descriptor, so it is checked against the
    // list's length before use.
    g_variant_get(reply.get(), "(h)", &index);
    if (!fdList || index < 0 || index >= g_unix_fd_list_get_length(fdList.get())) {
      out.failure = "logind answered without a descriptor";
      return out;
    }
    // A duplicate of ours; the list closes its own copy.
    out.fd = UniqueFd(g_unix_fd_list_get(fdList.get(), index, glib::out(error)));
    // Getting past here with a reply means the duplication failed, and the failure text then comes
    // from error.
    if (out.fd) return out;
  }
  out.failure = std::string("logind refused the ") + what + " inhibitor: " + (error ? error->message : "no answer");
  return out;
}

struct Pending {
  const char* what;
  std::function<void(Inhibition)> done;
};

void answered(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back ownership of what inhibitAsync allocated, so the Pending is freed after done runs
  // on every completion, including a cancelled one.
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* error = nullptr;
  GUnixFDList* fds = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), &fds, result, &error);
  pending->done(inhibitionOf(pending->what, reply, fds, error));
}

}  // namespace

Inhibition inhibit(GDBusConnection* bus, const char* what, const std::string& why, const char* mode) {
  GError* error = nullptr;
  GUnixFDList* fds = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, kLogin, kLoginPath, kManager, "Inhibit", arguments(what, why, mode), G_VARIANT_TYPE("(h)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &fds, nullptr, &error);
  return inhibitionOf(what, reply, fds, error);
}

void inhibitAsync(GDBusConnection* bus, const char* what, const std::string& why, const char* mode,
                  GCancellable* cancellable, std::function<void(Inhibition)> done) {
  g_dbus_connection_call_with_unix_fd_list(bus, kLogin, kLoginPath, kManager, "Inhibit", arguments(what, why, mode),
                                           G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                                           cancellable, answered, new Pending{what, std::move(done)});
}

}  // namespace bv::logind
