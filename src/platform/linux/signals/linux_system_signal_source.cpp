/*
 * Turns desktop D-Bus signals into SystemSignal events delivered on the main queue: sleep and wake
 * plus session lock and activity from logind on the system bus, and the screen saver's
 * ActiveChanged on the session bus. start() hands listen() to a dedicated context thread. listen()
 * takes a sleep delay, subscribes to PrepareForSleep and asks logind asynchronously for the
 * session, while followSession adds session signals once the answer comes. Each handler reaches
 * the Shared state through a weak link and posts through MainQueueListeners. The destructor
 * cancels the pending request, unsubscribes and closes both buses on the context thread.
 */
#include "platform/linux/signals/linux_system_signal_source.h"

#include "core/concurrency/main_queue_listeners.h"

#include <gio/gio.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/log/log.h"
#include "platform/linux/glib/bus_connection.h"
#include "platform/linux/glib/context_thread.h"
#include "platform/linux/glib/method_call.h"
#include "platform/linux/glib/property_change.h"
#include "platform/linux/glib/weak_link.h"
#include "platform/linux/signals/logind_sleep_delay.h"

namespace bv {

namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kScreenSaver = "org.freedesktop.ScreenSaver";
constexpr int kCallTimeoutMs = 5000;

}  // namespace

// enable_shared_from_this lets followSession, which gets a plain reference, create new weak links
// for the subscriptions it adds.
struct LinuxSystemSignalSource::Shared : std::enable_shared_from_this<LinuxSystemSignalSource::Shared> {
  explicit Shared(MainQueue& q) : watchers(q) {}

  // Guards followsSession alone: it is written on the context thread and read by followsSession()
  // from elsewhere.
  std::mutex mutex;
  MainQueueListeners<SystemSignal, const SleepHold&> watchers;
  bool followsSession = false;

  // Only the context thread touches these.
  glib::ObjectPtr<GDBusConnection> systemBus;
  glib::ObjectPtr<GDBusConnection> sessionBus;
  std::string sessionPath;
  // Each subscription id is stored with its own connection, since ids from the two buses are
  // unrelated.
  std::vector<std::pair<GDBusConnection*, guint>> subscriptions;
  std::shared_ptr<LogindSleepDelay> sleepDelay;
  // Ends logind's answer to GetSession when the source goes first.
  glib::ObjectPtr<GCancellable> asking{g_cancellable_new()};

  // In the order the buses delivered: the main queue keeps the order of posts.
  void emit(SystemSignal signal, const SleepHold& hold = {}) { watchers.post(signal, hold); }
};

namespace {

using Shared = LinuxSystemSignalSource::Shared;

using Link = glib::WeakLink<Shared>;

// Anything other than a single boolean argument yields none, and the caller then ignores the
// signal.
std::optional<bool> boolArgument(GVariant* parameters) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return std::nullopt;
  gboolean value = FALSE;
  g_variant_get(parameters, "(b)", &value);
  return value != FALSE;
}

// PrepareForSleep(true) precedes sleep and PrepareForSleep(false) follows wake.
void onPrepareForSleep(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer data) {
  auto shared = Link::owner(data);
  const auto sleeping = boolArgument(parameters);
  if (!shared || !sleeping) return;
  if (*sleeping) {
    // logind waits for the hold: the watchers report the sleep first.
    shared->emit(SystemSignal::willSleep, shared->sleepDelay->handOver());
  } else {
    // After waking, the sleep is ended and the delay taken again through the same call listen()
    // makes at start, so the next sleep finds a hold to hand over. didWake is emitted after that.
    shared->sleepDelay->endSleep();
    shared->sleepDelay->take(bus);
    shared->emit(SystemSignal::didWake);
  }
}

// One handler serves both logind Lock and Unlock subscriptions and tells them apart by the member
// name.
void onSessionLock(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member, GVariant*,
                   gpointer data) {
  if (auto shared = Link::owner(data)) {
    shared->emit(g_str_equal(member, "Lock") ? SystemSignal::screenLocked : SystemSignal::screenUnlocked);
  }
}

// On failure it logs and returns none, so the activity change is dropped rather than guessed.
std::optional<bool> readSessionActive(GDBusConnection* bus, const std::string& path) {
  glib::ErrorPtr error;
  glib::VariantPtr reply(g_dbus_connection_call_sync(
      bus, kLogin, path.c_str(), kProperties, "Get", g_variant_new("(ss)", kSession, "Active"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, glib::out(error)));
  if (!reply) {
    log::warning(log::domain::platform, std::string("cannot read whether the logind session is active (") +
                                            error->message + "); this change of it is not passed on");
    return std::nullopt;
  }
  GVariant* boxed = nullptr;
  g_variant_get(reply.get(), "(v)", &boxed);
  glib::VariantPtr value(boxed);
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
  return g_variant_get_boolean(value.get()) != FALSE;
}

// Like the keyring watcher: a new Active value is used when the signal carries it, and read back
// from logind when it was only invalidated.
void onSessionProperties(GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer data) {
  auto shared = Link::owner(data);
  if (!shared) return;
  const auto change = glib::changedProperty(parameters, "Active", G_VARIANT_TYPE_BOOLEAN);
  if (!change) return;
  const std::optional<bool> active = change->value ? std::optional(g_variant_get_boolean(change->value.get()) != FALSE)
                                                   : readSessionActive(bus, shared->sessionPath);
  if (active) shared->emit(*active ? SystemSignal::sessionBecameActive : SystemSignal::sessionResignedActive);
}

// ActiveChanged(true) is reported as a screen lock and ActiveChanged(false) as an unlock.
void onScreenSaver(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                   gpointer data) {
  auto shared = Link::owner(data);
  const auto active = boolArgument(parameters);
  if (shared && active) shared->emit(*active ? SystemSignal::screenLocked : SystemSignal::screenUnlocked);
}

// Each subscription gets its own weak link, released by Link::destroy when the subscription ends.
// The id is recorded for the destructor.
void subscribe(Shared& shared, const std::shared_ptr<Shared>& owner, GDBusConnection* bus, const char* sender,
               const char* interface, const char* member, const char* path, const char* arg0,
               GDBusSignalCallback callback) {
  const guint id = g_dbus_connection_signal_subscribe(
      bus, sender, interface, member, path, arg0, G_DBUS_SIGNAL_FLAGS_NONE, callback, Link::make(owner), Link::destroy);
  shared.subscriptions.emplace_back(bus, id);
}

// logind's answer to GetSession: the session's lock and activity are
// followed from then on. Without one, the rest goes on as it is.
void followSession(Shared& shared, const std::string& id, GVariant* reply, const GError* error) {
  // Without a session path, the only subscriptions are those made in listen(), and followsSession
  // stays false.
  if (!reply) {
    log::warning(log::domain::platform, "logind does not give the session \"" + id + "\" (" + error->message +
                                            "); screen locks are heard only from the screen saver, and switching "
                                            "users goes unheard");
    return;
  }
  const gchar* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  shared.sessionPath = path;
  GDBusConnection* bus = shared.systemBus.get();
  const auto owner = shared.shared_from_this();
  for (const char* member : {"Lock", "Unlock"}) {
    subscribe(shared, owner, bus, kLogin, kSession, member, path, nullptr, onSessionLock);
  }
  // Only PropertiesChanged for the session interface on this session's path is heard.
  subscribe(shared, owner, bus, kLogin, kProperties, "PropertiesChanged", path, kSession, onSessionProperties);
  // The flag is set under the mutex after the subscriptions exist.
  std::lock_guard lock(shared.mutex);
  shared.followsSession = true;
}

// On the context thread. logind may be slow to answer (or starting), so its
// session is asked for without waiting.
void listen(const std::shared_ptr<Shared>& owner, const LinuxSignalOptions& options) {
  Shared& shared = *owner;
  std::string failure;
  // The sleep delay is created even when the system bus cannot be opened, so the teardown has it
  // in every case.
  shared.sleepDelay = LogindSleepDelay::create(options.sleepHoldSeconds);
  shared.systemBus = glib::openBus(options.systemBusAddress, G_BUS_TYPE_SYSTEM, failure);
  if (!shared.systemBus) {
    log::warning(log::domain::platform, "no system bus (" + failure +
                                            "): sleep, wake and switching users go unheard, and screen locks "
                                            "are heard only from the screen saver");
  }
  // GetSession goes through callMethod with the asking cancellable. When the source is torn down
  // first, the request can be cancelled before followSession subscribes again.
  if (GDBusConnection* bus = shared.systemBus.get()) {
    subscribe(shared, owner, bus, kLogin, kManager, "PrepareForSleep", kLoginPath, nullptr, onPrepareForSleep);
    shared.sleepDelay->take(bus);
    glib::callMethod(
        owner, bus,
        {kLogin, kLoginPath, kManager, "GetSession", g_variant_new("(s)", options.sessionId.c_str()),
         G_VARIANT_TYPE("(o)"), kCallTimeoutMs},
        [id = options.sessionId](Shared& answered, GVariant* reply, const GError* error) {
          followSession(answered, id, reply, error);
        },
        shared.asking.get());
  }
  shared.sessionBus = glib::openBus(options.sessionBusAddress, G_BUS_TYPE_SESSION, failure);
  if (!shared.sessionBus) {
    log::warning(log::domain::platform, "no session bus (" + failure + "), so the screen saver's locks go unheard");
  }
  // A null path matches every object path on the session bus.
  if (GDBusConnection* bus = shared.sessionBus.get()) {
    // Desktops publish the screen saver at more than one path.
    subscribe(shared, owner, bus, kScreenSaver, kScreenSaver, "ActiveChanged", nullptr, nullptr, onScreenSaver);
  }
}

}  // namespace

LinuxSystemSignalSource::LinuxSystemSignalSource(MainQueue& queue, LinuxSignalOptions options)
    : options_(std::move(options)), shared_(std::make_shared<Shared>(queue)) {}

// A second start() does nothing.
void LinuxSystemSignalSource::start() {
  if (thread_) return;
  thread_ = std::make_unique<glib::ContextThread>("bv-signals");
  // Opening the buses and asking logind never hold up the caller (the app's
  // main thread).
  thread_->post([shared = shared_, options = options_] { listen(shared, options); });
}

LinuxSystemSignalSource::~LinuxSystemSignalSource() {
  if (!thread_) return;
  thread_->invoke([this] {
    // Cancelled first, so an answer still in flight cannot add subscriptions after they have been
    // cleared.
    g_cancellable_cancel(shared_->asking.get());
    for (const auto& [bus, id] : shared_->subscriptions) g_dbus_connection_signal_unsubscribe(bus, id);
    shared_->subscriptions.clear();
    // The sleep delay is released while the buses are still open, before they are closed below.
    shared_->sleepDelay.reset();
    for (auto* bus : {&shared_->systemBus, &shared_->sessionBus}) {
      if (*bus) g_dbus_connection_close_sync(bus->get(), nullptr, nullptr);
      bus->reset();
    }
  });
  thread_.reset();
}

// Watchers are held by MainQueueListeners and called on the main queue; the returned Subscription
// is what the caller keeps.
Subscription LinuxSystemSignalSource::watch(Watcher onSignal) { return shared_->watchers.add(std::move(onSignal)); }

// Becomes true only after logind has answered GetSession and the session signals are subscribed.
bool LinuxSystemSignalSource::followsSession() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->followsSession;
}

}  // namespace bv
