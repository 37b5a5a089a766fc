/*
 * Opens and uses a private connection to the AT-SPI accessibility bus. The bus's address is asked
 * of org.a11y.Bus on the session bus and then dialed on a connection of its own. Each reading owns
 * that connection, closes it when it is destroyed, and cancels its calls when the caller's stop is
 * requested. Every call first passes mayAsk, which stops all asking once the reading's total time
 * is spent or a stop is requested, and which skips any application that once failed to answer.
 * mutex_ guards silent_ and pastDeadline_ against concurrent callers.
 */
#include "platform/linux/atspi/atspi_reading.h"

#include <algorithm>
#include <string_view>

#include "core/log/log.h"
#include "platform/linux/glib/bus_connection.h"

namespace bv {

namespace {

constexpr const char* kBusService = "org.a11y.Bus";
constexpr const char* kBusPath = "/org/a11y/bus";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
// The session bus answers at once or not at all.
constexpr int kSessionCallMs = 2000;

// Cancels `cancellable` when `stop` is requested during the scope.
class StopLink {
 public:
  // std::stop_callback runs at once when a stop was already requested, so that scope's calls fail
  // straight away.
  StopLink(std::stop_token stop, GCancellable* cancellable)
      : link_(std::move(stop), [cancellable] { g_cancellable_cancel(cancellable); }) {}

 private:
  std::stop_callback<std::function<void()>> link_;
};

glib::ObjectPtr<GCancellable> newCancellable() { return glib::ObjectPtr<GCancellable>(g_cancellable_new()); }

glib::VariantPtr sessionCall(GDBusConnection* session, const char* interface, const char* method, GVariant* arguments,
                             const char* replyType, GCancellable* cancellable, std::string& failure) {
  glib::ErrorPtr error;
  glib::VariantPtr reply(g_dbus_connection_call_sync(session, kBusService, kBusPath, interface, method, arguments,
                                                     G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                     kSessionCallMs, cancellable, glib::out(error)));
  // GLib sets the error whenever the call returns null, so its message is there to read.
  if (!reply) failure = error->message;
  return reply;
}

// A call that got no answer in time, or a bus that is gone: the
// application does not answer, so the reading stops asking.
bool meansNoAnswer(const GError* error) {
  // Cancellation counts as no answer too, but call() then logs no warning.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    return true;
  }
  if (!g_dbus_error_is_remote_error(error)) return false;
  glib::ErrorPtr copy(g_error_copy(error));
  gchar* name = g_dbus_error_get_remote_error(copy.get());
  // NoReply is the bus daemon's error for a peer that did not reply in time.
  const bool noReply = name && std::string_view(name) == "org.freedesktop.DBus.Error.NoReply";
  g_free(name);
  return noReply;
}

}  // namespace

bool AtspiReading::accessibilityEnabled(std::stop_token stop, std::string& failure) {
  auto cancellable = newCancellable();
  StopLink link(std::move(stop), cancellable.get());
  const auto session = glib::openBus("", G_BUS_TYPE_SESSION, failure, cancellable.get());
  if (!session) return false;
  const auto reply =
      sessionCall(session.get(), kProperties, "Get", g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), "(v)",
                  cancellable.get(), failure);
  if (!reply) return false;
  glib::VariantPtr value(g_variant_get_child_value(reply.get(), 0));
  glib::VariantPtr inner(g_variant_get_variant(value.get()));
  // IsEnabled arrives boxed in a variant, and anything but a Boolean is a failure with its reason
  // set.
  if (!g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_BOOLEAN)) {
    failure = "the accessibility status is not a Boolean";
    return false;
  }
  return g_variant_get_boolean(inner.get());
}

glib::ObjectPtr<GDBusConnection> AtspiReading::connect(std::stop_token stop, std::string& failure) {
  auto cancellable = newCancellable();
  StopLink link(std::move(stop), cancellable.get());
  std::string address;
  {
    // The session connection lives only in this block, so it is released once the address is read.
    const auto session = glib::openBus("", G_BUS_TYPE_SESSION, failure, cancellable.get());
    if (!session) return nullptr;
    const auto reply =
        sessionCall(session.get(), kBusService, "GetAddress", nullptr, "(s)", cancellable.get(), failure);
    if (!reply) return nullptr;
    const gchar* text = nullptr;
    g_variant_get(reply.get(), "(&s)", &text);
    // The address is copied because the text belongs to the reply, which is freed when the block
    // ends.
    address = text;
  }
  if (address.empty()) {
    failure = "the accessibility bus has no address";
    return nullptr;
  }
  // The address is checked before it is dialed, so the failure names the address as its cause.
  if (!g_dbus_is_supported_address(address.c_str(), nullptr)) {
    failure = "the accessibility bus's address cannot be used";
    return nullptr;
  }
  return glib::openBus(address, G_BUS_TYPE_SESSION, failure, cancellable.get());
}

std::shared_ptr<AtspiReading> AtspiReading::open(std::stop_token stop, Limits limits, std::string& failure) {
  auto bus = connect(stop, failure);
  if (!bus) return nullptr;
  // The stop token goes on to the reading, so a later stop also cancels calls made after open
  // returns.
  return std::shared_ptr<AtspiReading>(new AtspiReading(std::move(bus), limits, std::move(stop)));
}

// The deadline starts at construction, so limits.total bounds the whole reading rather than one
// call.
AtspiReading::AtspiReading(glib::ObjectPtr<GDBusConnection> bus, Limits limits, std::stop_token stop)
    : bus_(std::move(bus)),
      cancellable_(newCancellable()),
      limits_(limits),
      deadline_(std::chrono::steady_clock::now() + limits.total),
      stopLink_(std::move(stop), [cancellable = cancellable_.get()] { g_cancellable_cancel(cancellable); }) {}

AtspiReading::~AtspiReading() {
  // The private connection is closed when the reading is destroyed, and the close's errors are
  // ignored.
  if (bus_) g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
}

bool AtspiReading::mayAsk(const std::string& service) {
  // An empty service or a cancelled reading asks nothing, and this check is made without taking
  // the lock.
  if (service.empty() || g_cancellable_is_cancelled(cancellable_.get())) return false;
  std::lock_guard lock(mutex_);
  if (silent_.count(service) != 0 || pastDeadline_) return false;
  if (std::chrono::steady_clock::now() < deadline_) return true;
  // The flag stays set, so the warning is logged once per reading and every later call is refused.
  pastDeadline_ = true;
  log::warning(log::domain::computeruse,
               "reading the accessibility service took too long; what was read so far is kept");
  return false;
}

glib::VariantPtr AtspiReading::call(const std::string& service, const std::string& path, const char* interface,
                                    const char* method, GVariant* arguments, const char* replyType) {
  if (!mayAsk(service)) {
    if (arguments) g_variant_unref(g_variant_ref_sink(arguments));
    return nullptr;
  }
  // With 800 ms left and a per-call limit of 2000 ms, the call waits 800 ms. When the deadline has
  // just passed, the call still gets 1 ms, so the timeout is never 0 or below.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
  const int timeout =
      static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 1, limits_.perCall.count()));
  glib::ErrorPtr error;
  glib::VariantPtr reply(g_dbus_connection_call_sync(
      bus_.get(), service.c_str(), path.c_str(), interface, method, arguments, G_VARIANT_TYPE(replyType),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout, cancellable_.get(), glib::out(error)));
  if (!reply && meansNoAnswer(error.get())) {
    std::lock_guard lock(mutex_);
    // insert().second limits the warning to once per application, and no warning is logged when
    // the reading's own stop caused the failure.
    if (silent_.insert(service).second && !g_cancellable_is_cancelled(cancellable_.get())) {
      log::warning(log::domain::computeruse, std::string("an application gave the accessibility service no answer (") +
                                                 error->message + "); it is not asked again in this reading");
    }
  }
  return reply;
}

glib::VariantPtr AtspiReading::property(const std::string& service, const std::string& path, const char* interface,
                                        const char* name) {
  // Properties.Get boxes the value in a variant. The unboxed value is returned, and each caller
  // checks its type.
  auto reply = call(service, path, kProperties, "Get", g_variant_new("(ss)", interface, name), "(v)");
  if (!reply) return nullptr;
  glib::VariantPtr boxed(g_variant_get_child_value(reply.get(), 0));
  return glib::VariantPtr(g_variant_get_variant(boxed.get()));
}

std::optional<std::int32_t> AtspiReading::processOf(const std::string& service) {
  // The lookup goes through call() under the service name org.freedesktop.DBus, so it is bound by
  // the same deadline and silence rule as other calls.
  auto reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "GetConnectionUnixProcessID", g_variant_new("(s)", service.c_str()), "(u)");
  if (!reply) return std::nullopt;
  guint32 pid = 0;
  g_variant_get(reply.get(), "(u)", &pid);
  // A PID of 0 reads as unknown, and one above INT32_MAX does not fit in int32, so both give none.
  if (pid == 0 || pid > static_cast<guint32>(INT32_MAX)) return std::nullopt;
  return static_cast<std::int32_t>(pid);
}

}  // namespace bv
