/*
 * Publishes the app's tray icon as an org.kde.StatusNotifierItem on the session bus and registers
 * it with the StatusNotifierWatcher. The constructor posts the setup to its own context thread.
 * There it opens the bus, exports the item and its dbusmenu, and requests a per-item well-known
 * name. It then watches for the watcher and registers under whichever name it obtained. Shared
 * holds the appearance, the shown flag and the activation token behind one mutex; the bus handlers
 * read them on that thread, and the main thread writes them. The destructor tears this down on the
 * same thread before joining it.
 */
#include "platform/linux/tray/status_notifier_item.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <utility>

#include "core/log/log.h"
#include "core/text/number_text.h"
#include "platform/linux/glib/bus_connection.h"
#include "platform/linux/glib/context_thread.h"
#include "platform/linux/glib/exported_object.h"
#include "platform/linux/glib/method_call.h"
#include "platform/linux/tray/dbus_menu_server.h"

namespace bv {

namespace {

constexpr const char* kPath = "/StatusNotifierItem";
constexpr const char* kInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr int kCallTimeoutMs = 5000;

constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
    <property name="XAyatanaLabelGuide" type="s" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <signal name="XAyatanaNewLabel"><arg name="label" type="s"/><arg name="guide" type="s"/></signal>
  </interface>
</node>)xml";

std::string nextBusName() {
  static std::atomic<int> counter{0};
  // The pid plus a per-process counter keeps two items, in one process or in two, from asking for
  // the same name. For example, process 4321's second item asks for
  // org.kde.StatusNotifierItem-4321-2.
  return "org.kde.StatusNotifierItem-" + text::decimal(::getpid()) + "-" + text::decimal(++counter);
}

// Returns a fresh floating empty a(iiay) each time, because each one is consumed by the variant
// that takes it.
GVariant* noPixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

struct StatusNotifierItem::Shared : std::enable_shared_from_this<StatusNotifierItem::Shared> {
  Shared(MainQueue& q, TrayAppearance a, StatusNotifierCallbacks c, StatusNotifierOptions o)
      : queue(q), callbacks(std::move(c)), options(std::move(o)), appearance(std::move(a)) {}

  MainQueue& queue;
  // Called on the main queue only; the menu server asks for the menu.
  const StatusNotifierCallbacks callbacks;
  const StatusNotifierOptions options;

  // Marked mutable so the const readers isShown and itemProperty can lock it.
  mutable std::mutex mutex;
  TrayAppearance appearance;
  // True once a watcher has accepted the registration. Changes reach callbacks.shownChanged.
  bool shown = false;
  // Limits the missing-watcher warning to one per absence. onWatcherAppeared clears it.
  bool saidNotShown = false;
  // Kept from ProvideXdgActivationToken until the next Activate takes it.
  std::optional<std::string> activationToken;
  // Empty until the RequestName reply settles which name the item goes by.
  std::string busName;

  // Set and cleared on the context thread; signals may be sent from any thread.
  glib::ObjectPtr<GDBusConnection> bus;
  guint object = 0;
  guint watch = 0;

  void emit(const char* signal, GVariant* arguments) {
    glib::emitSignal(bus.get(), kPath, kInterface, signal, arguments);
  }

  void setShown(bool value) {
    {
      std::lock_guard lock(mutex);
      // Only a change posts shownChanged, so a repeated registration or vanish reports nothing
      // new.
      if (shown == value) return;
      shown = value;
    }
    // The weak pointer lets the post outlive the item. Once Shared is gone, the callback is
    // skipped.
    queue.post([weak = weak_from_this(), value] {
      if (auto self = weak.lock(); self && self->callbacks.shownChanged) self->callbacks.shownChanged(value);
    });
  }

  // Said once for each time the watcher is missing.
  void watcherMissing() {
    bool say = false;
    {
      std::lock_guard lock(mutex);
      say = !saidNotShown;
      saidNotShown = true;
    }
    if (say) {
      log::warning(log::domain::platform,
                   "no StatusNotifierWatcher on the session bus, so no tray shows the app's item; the app works "
                   "without it");
    }
    // A watcher absent at start also lands here, so shown is false even if it was never true.
    setShown(false);
  }

  bool isShown() const {
    std::lock_guard lock(mutex);
    return shown;
  }
};

namespace {

using Shared = StatusNotifierItem::Shared;
using Link = glib::WeakLink<Shared>;

GVariant* itemProperty(const Shared& shared, std::string_view name) {
  std::lock_guard lock(shared.mutex);
  // The whole property is read under the lock, so a concurrent setAppearance cannot tear its
  // strings.
  const auto& a = shared.appearance;
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(shared.options.id.c_str());
  if (name == "Title") return g_variant_new_string(a.title.c_str());
  // Status is always Active, and this file never emits NewStatus.
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconName") return g_variant_new_string(a.iconName.c_str());
  if (name == "ToolTip") {
    // The tooltip reuses the icon name. That is why setAppearance also sends NewToolTip when the
    // icon changes.
    return g_variant_new("(s@a(iiay)ss)", a.iconName.c_str(), noPixmaps(), a.toolTipTitle.c_str(),
                         a.toolTipText.c_str());
  }
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path(DBusMenuServer::kPath);
  if (name == "XAyatanaLabel") return g_variant_new_string(a.label.c_str());
  // No pixmaps are sent, only the icon name.
  if (name == "IconPixmap" || name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return noPixmaps();
  // The other names: empty texts.
  return g_variant_new_string("");
}

void onMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
              GDBusMethodInvocation* invocation, gpointer data) {
  auto shared = glib::ownerOrRefuse<Shared>(data, invocation);
  if (!shared) return;
  const std::string_view name = method;
  // The token is kept until the next Activate. A newer token replaces one that was never used.
  if (name == "ProvideXdgActivationToken") {
    const gchar* token = nullptr;
    g_variant_get(parameters, "(&s)", &token);
    std::lock_guard lock(shared->mutex);
    shared->activationToken = token;
  } else if (name == "Activate") {
    TrayActivation activation;
    g_variant_get(parameters, "(ii)", &activation.x, &activation.y);
    {
      std::lock_guard lock(shared->mutex);
      // exchange hands the token to this activation and clears it, so each token goes with at most
      // one activation.
      activation.activationToken = std::exchange(shared->activationToken, std::nullopt);
    }
    // The click is reported on the main queue, with the position the tray gave and the token, if
    // any.
    shared->queue.post([weak = std::weak_ptr(shared), activation] {
      if (auto self = weak.lock(); self && self->callbacks.activate) self->callbacks.activate(activation);
    });
  }
  // ContextMenu: trays show the exported menu themselves. SecondaryActivate
  // and Scroll mean nothing here.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* onProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                     gpointer data) {
  auto shared = Link::owner(data);
  // Once the owner is gone, every property reads as an empty string.
  if (!shared) return g_variant_new_string("");
  return itemProperty(*shared, property);
}

const GDBusInterfaceVTable kVTable = {onMethod, onProperty, nullptr, {}};

// --- The watcher ---

void onWatcherAppeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer data) {
  auto shared = Link::owner(data);
  if (!shared) return;
  std::string name;
  {
    std::lock_guard lock(shared->mutex);
    name = shared->busName;
    // A watcher is present again, so a later vanish warns anew.
    shared->saidNotShown = false;
  }
  // Registers under busName: the well-known name if it was granted, otherwise the connection's
  // unique name.
  glib::callMethod(shared, bus,
                   {kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierItem", g_variant_new("(s)", name.c_str()),
                    nullptr, kCallTimeoutMs},
                   [](Shared& item, GVariant* reply, const GError* error) {
                     if (!reply) {
                       log::warning(log::domain::platform, std::string("the tray did not take the app's item (") +
                                                               error->message + "); the app works without it");
                     }
                     // shown follows the reply: true when the watcher accepted, false on any error
                     // or timeout.
                     item.setShown(reply != nullptr);
                   });
}

void onWatcherVanished(GDBusConnection*, const gchar*, gpointer data) {
  // Also called for a watcher that is absent when the watch begins.
  if (auto shared = Link::owner(data)) shared->watcherMissing();
}

// Asks for the item's own well-known name without waiting, then follows the
// watcher under it, or under the connection's unique name when the bus
// refuses it: watchers take either.
void ownNameThenFollowWatcher(const std::shared_ptr<Shared>& shared, GDBusConnection* bus) {
  const std::string name = nextBusName();
  glib::callMethod(shared, bus,
                   {"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                    g_variant_new("(su)", name.c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"), kCallTimeoutMs},
                   [name](Shared& item, GVariant* reply, const GError* error) {
                     // The item was withdrawn while the bus answered.
                     if (!item.bus) return;
                     std::string owned = name;
                     if (!reply) {
                       log::info(log::domain::platform, "cannot own the bus name " + name + " (" + error->message +
                                                            "); the tray item goes by the connection's unique name");
                       // The unique name looks like ":1.42", and watchers accept it as well.
                       owned = g_dbus_connection_get_unique_name(item.bus.get());
                     }
                     {
                       std::lock_guard lock(item.mutex);
                       // busName is set before the watch starts, so onWatcherAppeared always has a
                       // name to register.
                       item.busName = owned;
                     }
                     // The watch id is kept for the destructor. Each new appearance of the watcher
                     // registers the item again, so it returns after a tray restart.
                     item.watch = g_bus_watch_name_on_connection(
                         item.bus.get(), kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE, onWatcherAppeared, onWatcherVanished,
                         Link::make(item.shared_from_this()), Link::destroy);
                   });
}

}  // namespace

StatusNotifierItem::StatusNotifierItem(MainQueue& queue, TrayAppearance appearance, StatusNotifierCallbacks callbacks,
                                       StatusNotifierOptions options)
    : shared_(std::make_shared<Shared>(queue, std::move(appearance), std::move(callbacks), std::move(options))),
      menu_(std::make_unique<DBusMenuServer>(queue, shared_->callbacks.menu)),
      thread_(std::make_unique<glib::ContextThread>("bv-tray")) {
  // The entries are fetched on the calling thread before the bus side starts, so the menu has
  // content when it is first published.
  menu_->refresh();
  // The caller (the app's main thread) does not wait for the bus; the
  // closure holds the state until it has run, on the thread the destructor
  // joins, as the menu lives until then.
  thread_->post([owner = shared_, menu = menu_.get()] {
    Shared& shared = *owner;
    std::string failure;
    shared.bus = glib::openBus(shared.options.sessionBusAddress, G_BUS_TYPE_SESSION, failure);
    if (!shared.bus) {
      log::warning(log::domain::platform,
                   "no session bus (" + failure + "), so no tray shows the app's item; the app works without it");
      // Without a bus nothing is exported or watched, and shown stays false.
      return;
    }
    GDBusConnection* bus = shared.bus.get();
    shared.object = glib::exportObject(bus, kPath, kIntrospection, kVTable, owner, failure);
    // The menu is published only after the item is exported. If either step fails, no name is
    // requested and no watcher is asked to show the item.
    if (shared.object == 0 || !menu->publish(bus, failure)) {
      log::warning(log::domain::platform,
                   "cannot publish the tray item (" + failure + "), so no tray shows it; the app works without it");
      return;
    }
    // This comes last because a watcher can read the item's properties and menu as soon as it
    // registers the item.
    ownNameThenFollowWatcher(owner, bus);
  });
}

StatusNotifierItem::~StatusNotifierItem() {
  // Runs on the context thread while this thread waits, since DBusMenuServer::withdraw must run on
  // the connection's thread.
  thread_->invoke([this] {
    Shared& shared = *shared_;
    // Unwatching first means no watcher callback can register the item during teardown.
    if (shared.watch) g_bus_unwatch_name(shared.watch);
    if (!shared.bus) return;
    if (shared.object) g_dbus_connection_unregister_object(shared.bus.get(), shared.object);
    shared.object = 0;
    // The menu is withdrawn before the connection closes, as DBusMenuServer::withdraw requires.
    menu_->withdraw();
    g_dbus_connection_close_sync(shared.bus.get(), nullptr, nullptr);
    shared.bus.reset();
  });
  // Destroying the thread joins it, so the setup closure, which uses menu_, finishes before menu_
  // is destroyed.
  thread_.reset();
}

void StatusNotifierItem::setAppearance(TrayAppearance appearance) {
  TrayAppearance before;
  {
    std::lock_guard lock(shared_->mutex);
    // Only the swap is locked. The signals go out afterwards, so handlers reading the new
    // appearance don't wait on emission.
    before = std::exchange(shared_->appearance, appearance);
  }
  auto& s = *shared_;
  // Only changed parts are signalled. For example, a new tooltip text alone sends NewToolTip and
  // nothing else.
  if (before.title != appearance.title) s.emit("NewTitle", nullptr);
  if (before.iconName != appearance.iconName) s.emit("NewIcon", nullptr);
  if (before.iconName != appearance.iconName || before.toolTipTitle != appearance.toolTipTitle ||
      before.toolTipText != appearance.toolTipText) {
    s.emit("NewToolTip", nullptr);
  }
  if (before.label != appearance.label) {
    // The label travels in the signal itself. Its guide is empty, which is what the
    // XAyatanaLabelGuide property reads.
    s.emit("XAyatanaNewLabel", g_variant_new("(ss)", appearance.label.c_str(), ""));
  }
}

// Call on the main thread, where DBusMenuServer::refresh runs the menu callback.
void StatusNotifierItem::menuChanged() { menu_->refresh(); }

std::string StatusNotifierItem::busName() const {
  std::lock_guard lock(shared_->mutex);
  // Empty until the name request has been answered.
  return shared_->busName;
}

bool StatusNotifierItem::shown() const { return shared_->isShown(); }

}  // namespace bv
