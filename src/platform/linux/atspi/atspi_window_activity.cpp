#include "platform/linux/atspi/atspi_window_activity.h"

#include <atspi/atspi-constants.h>

#include <algorithm>

#include "core/log/log.h"
#include "platform/linux/atspi/atspi_reading.h"
#include "platform/linux/glib/context_thread.h"
#include "platform/linux/glib/weak_link.h"

namespace bv {

namespace {

using Link = glib::WeakLink<AtspiWindowActivity::Shared>;

// The registry may be started by the first call (below), which takes a while
// on a loaded machine; the calls run on the activity's own thread.
constexpr int kRegistryCallMs = 10000;
constexpr const char* kWindowEvents = "org.a11y.atspi.Event.Window";

// Applications send events only while a listener has asked the registry
// for them; both forms of a window's activation are asked for.
constexpr const char* kEvents[] = {"object:state-changed:active", "window:activate"};

struct Subscribed {
  const char* interface;
  const char* member;
  // Only state changes of this kind; none: every one.
  const char* arg0;
};
constexpr Subscribed kSignals[] = {
    {ATSPI_DBUS_INTERFACE_EVENT_OBJECT, "StateChanged", "active"},
    {kWindowEvents, "Activate", nullptr},
};

void onEvent(GDBusConnection*, const gchar* sender, const gchar* path, const gchar*, const gchar* member,
             GVariant* parameters, gpointer data) {
  auto shared = Link::owner(data);
  if (!shared || !sender || !path || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_TUPLE)) return;
  if (g_variant_n_children(parameters) < 2) return;
  if (std::string_view(member) == "StateChanged") {
    // The state was set, not cleared.
    glib::VariantPtr detail(g_variant_get_child_value(parameters, 1));
    if (!g_variant_is_of_type(detail.get(), G_VARIANT_TYPE_INT32) || g_variant_get_int32(detail.get()) != 1) return;
  }
  shared->activated(sender, path);
}

}  // namespace

void AtspiWindowActivity::Shared::activated(const std::string& service, const std::string& path) {
  std::lock_guard lock(mutex);
  last[service] = {++events, path};
  if (last.size() <= kMaxApplications) return;
  last.erase(std::min_element(last.begin(), last.end(),
                              [](const auto& a, const auto& b) { return a.second.first < b.second.first; }));
}

AtspiWindowActivity::AtspiWindowActivity() = default;

AtspiWindowActivity::~AtspiWindowActivity() { stopFollowing(); }

void AtspiWindowActivity::stopFollowing() {
  if (!thread_) return;
  thread_->invoke([this] {
    for (const guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_.get(), id);
    subscriptions_.clear();
    if (bus_) g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
    bus_.reset();
  });
  thread_.reset();
}

bool AtspiWindowActivity::follow(std::stop_token stop) {
  std::lock_guard lock(following_);
  if (bus_ && !g_dbus_connection_is_closed(bus_.get())) {
    // A registry that did not answer before is asked again.
    if (!registered_) thread_->invoke([this] { registered_ = registerEvents(); });
    return true;
  }
  stopFollowing();
  std::string failure;
  auto bus = AtspiReading::connect(std::move(stop), failure);
  if (!bus) {
    log::info(log::domain::computeruse, "window activations cannot be followed (" + failure +
                                            "); an application's last active window is not known");
    return false;
  }
  thread_ = std::make_unique<glib::ContextThread>("bv-atspi");
  thread_->invoke([&] {
    bus_ = std::move(bus);
    for (const auto& signal : kSignals) {
      subscriptions_.push_back(g_dbus_connection_signal_subscribe(bus_.get(), nullptr, signal.interface, signal.member,
                                                                  nullptr, signal.arg0, G_DBUS_SIGNAL_FLAGS_NONE,
                                                                  onEvent, Link::make(shared_), Link::destroy));
    }
    registered_ = registerEvents();
  });
  return true;
}

bool AtspiWindowActivity::registerEvents() {
  bool all = true;
  for (const char* event : kEvents) {
    // The registry is the accessibility bus's own service: the bus starts it
    // when it is not running yet, as it does for a screen reader's listener.
    glib::ErrorPtr error;
    glib::VariantPtr reply(g_dbus_connection_call_sync(
        bus_.get(), ATSPI_DBUS_NAME_REGISTRY, ATSPI_DBUS_PATH_REGISTRY, ATSPI_DBUS_INTERFACE_REGISTRY, "RegisterEvent",
        g_variant_new("(s@ass)", event, g_variant_new_strv(nullptr, 0), ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
        kRegistryCallMs, nullptr, glib::out(error)));
    if (!reply) {
      all = false;
      log::info(log::domain::computeruse, std::string("the accessibility registry did not take the listener for ") +
                                              event + " (" + error->message +
                                              "); applications may not report their active window");
    }
  }
  return all;
}

std::optional<std::string> AtspiWindowActivity::lastActive(const std::string& service) const {
  std::lock_guard lock(shared_->mutex);
  const auto found = shared_->last.find(service);
  if (found == shared_->last.end()) return std::nullopt;
  return found->second.second;
}

}  // namespace bv
