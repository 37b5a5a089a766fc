#include "platform/linux/tray/status_notifier_item.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <mutex>
#include <utility>

#include "platform/linux/glib/bus_connection.h"
#include "platform/linux/glib/context_thread.h"
#include "platform/linux/tray/dbus_menu_layout.h"

namespace bv {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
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
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/><arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>)xml";

GDBusNodeInfo* introspection() {
  // Parsed once and kept for the life of the process.
  static GDBusNodeInfo* const info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return info;
}

std::string nextBusName() {
  static std::atomic<int> counter{0};
  return "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

std::vector<DBusMenuEntry> entriesOf(const std::vector<TrayMenuItem>& items) {
  std::vector<DBusMenuEntry> out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back({item.label, item.enabled, item.separator});
  return out;
}

std::vector<std::string> stringsOf(GVariantIter* iter) {
  std::vector<std::string> out;
  const gchar* text = nullptr;
  while (g_variant_iter_next(iter, "&s", &text)) out.emplace_back(text);
  g_variant_iter_free(iter);
  return out;
}

std::vector<int> intsOf(GVariantIter* iter) {
  std::vector<int> out;
  gint32 value = 0;
  while (g_variant_iter_next(iter, "i", &value)) out.push_back(value);
  g_variant_iter_free(iter);
  return out;
}

GVariant* intArray(const std::vector<int>& values) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("ai"));
  for (const int value : values) g_variant_builder_add(&builder, "i", value);
  return g_variant_builder_end(&builder);
}

GVariant* noPixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// A method call answered later, from another thread; one never answered is
// refused when it is dropped, so the caller is not left waiting.
class PendingReply {
 public:
  explicit PendingReply(GDBusMethodInvocation* invocation) : invocation_(invocation) {}
  ~PendingReply() {
    if (invocation_) {
      g_dbus_method_invocation_return_error_literal(invocation_, G_DBUS_ERROR, G_DBUS_ERROR_FAILED,
                                                    "the application is closing");
    }
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  void reply(GVariant* value) { g_dbus_method_invocation_return_value(std::exchange(invocation_, nullptr), value); }

 private:
  GDBusMethodInvocation* invocation_;
};

}  // namespace

struct StatusNotifierItem::Shared : std::enable_shared_from_this<StatusNotifierItem::Shared> {
  Shared(MainQueue& q, TrayAppearance a, StatusNotifierCallbacks c, StatusNotifierOptions o)
      : queue(q), callbacks(std::move(c)), options(std::move(o)), appearance(std::move(a)) {}

  MainQueue& queue;
  // Called on the main queue only.
  const StatusNotifierCallbacks callbacks;
  const StatusNotifierOptions options;

  mutable std::mutex mutex;
  TrayAppearance appearance;
  std::vector<DBusMenuEntry> entries;
  std::vector<std::function<void()>> actions;
  std::uint32_t revision = 1;
  bool shown = false;
  bool saidNotShown = false;
  std::optional<std::string> activationToken;
  std::string busName;

  // Set and cleared on the context thread; signals may be sent from any thread.
  glib::ObjectPtr<GDBusConnection> bus;
  std::vector<guint> objects;
  guint watch = 0;

  void log(const std::string& line) const {
    if (options.log) {
      options.log(line);
    } else {
      std::cerr << line << '\n';
    }
  }

  void emit(const char* path, const char* interface, const char* signal, GVariant* arguments) {
    if (!bus) {
      if (arguments) g_variant_unref(g_variant_ref_sink(arguments));
      return;
    }
    g_dbus_connection_emit_signal(bus.get(), nullptr, path, interface, signal, arguments, nullptr);
  }

  // Main thread: asks for the menu and keeps it; true when it changed.
  bool refreshMenu() {
    auto items = callbacks.menu ? callbacks.menu() : std::vector<TrayMenuItem>{};
    auto next = entriesOf(items);
    std::vector<std::function<void()>> nextActions;
    for (auto& item : items) nextActions.push_back(std::move(item.action));
    std::uint32_t published = 0;
    {
      std::lock_guard lock(mutex);
      actions = std::move(nextActions);
      if (next == entries) return false;
      entries = std::move(next);
      published = ++revision;
    }
    emit(kMenuPath, kMenuInterface, "LayoutUpdated", g_variant_new("(ui)", published, 0));
    return true;
  }

  void setShown(bool value) {
    {
      std::lock_guard lock(mutex);
      if (shown == value) return;
      shown = value;
    }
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
      log("Brivanta: no StatusNotifierWatcher on the session bus, so no tray shows the app's item; the app "
          "works without it.");
    }
    setShown(false);
  }

  bool isShown() const {
    std::lock_guard lock(mutex);
    return shown;
  }
};

namespace {

using Shared = StatusNotifierItem::Shared;

struct Link {
  std::weak_ptr<Shared> shared;
};

void freeLink(gpointer data) { delete static_cast<Link*>(data); }

std::shared_ptr<Shared> sharedOf(gpointer data) { return static_cast<Link*>(data)->shared.lock(); }

// --- The item ---

GVariant* itemProperty(const Shared& shared, std::string_view name) {
  std::lock_guard lock(shared.mutex);
  const auto& a = shared.appearance;
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(shared.options.id.c_str());
  if (name == "Title") return g_variant_new_string(a.title.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconName") return g_variant_new_string(a.iconName.c_str());
  if (name == "ToolTip") {
    return g_variant_new("(s@a(iiay)ss)", a.iconName.c_str(), noPixmaps(), a.toolTipTitle.c_str(),
                         a.toolTipText.c_str());
  }
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path(kMenuPath);
  if (name == "XAyatanaLabel") return g_variant_new_string(a.label.c_str());
  if (name == "IconPixmap" || name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return noPixmaps();
  // The other names: empty texts.
  return g_variant_new_string("");
}

void onItemMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto shared = sharedOf(data);
  if (!shared) {
    g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "closing");
    return;
  }
  const std::string_view name = method;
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
      activation.activationToken = std::exchange(shared->activationToken, std::nullopt);
    }
    shared->queue.post([weak = std::weak_ptr(shared), activation] {
      if (auto self = weak.lock(); self && self->callbacks.activate) self->callbacks.activate(activation);
    });
  }
  // ContextMenu: trays show the exported menu themselves. SecondaryActivate
  // and Scroll mean nothing here.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* onItemProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                         gpointer data) {
  auto shared = sharedOf(data);
  if (!shared) return g_variant_new_string("");
  return itemProperty(*shared, property);
}

// --- The menu ---

GVariant* menuProperty(std::string_view name) {
  if (name == "Version") return g_variant_new_uint32(3);
  if (name == "TextDirection") return g_variant_new_string("ltr");
  if (name == "Status") return g_variant_new_string("normal");
  return g_variant_new_strv(nullptr, 0);
}

// Runs the action of a chosen entry on the main queue; false for an unknown id.
bool menuEvent(const std::shared_ptr<Shared>& shared, int id, std::string_view event) {
  std::function<void()> action;
  {
    std::lock_guard lock(shared->mutex);
    if (!isDBusMenuId(shared->entries, id)) return false;
    if (event != "clicked" || id == 0) return true;
    const auto index = static_cast<std::size_t>(id) - 1;
    const auto& entry = shared->entries[index];
    if (entry.separator || !entry.enabled || index >= shared->actions.size()) return true;
    action = shared->actions[index];
  }
  if (action) shared->queue.post(std::move(action));
  return true;
}

// Asks the main thread for the menu as it stands now, then answers with `answer(changed)`.
void refreshThenReply(const std::shared_ptr<Shared>& shared, GDBusMethodInvocation* invocation,
                      std::function<GVariant*(bool)> answer) {
  auto pending = std::make_shared<PendingReply>(invocation);
  shared->queue.post([weak = std::weak_ptr(shared), pending, answer = std::move(answer)] {
    auto self = weak.lock();
    if (!self) return;
    pending->reply(answer(self->refreshMenu()));
  });
}

void onMenuMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto shared = sharedOf(data);
  if (!shared) {
    g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "closing");
    return;
  }
  const std::string_view name = method;
  const auto unknown = [&](int id) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "no menu item with the id %d", id);
  };

  if (name == "GetLayout") {
    gint32 parent = 0;
    gint32 depth = -1;
    GVariantIter* names = nullptr;
    g_variant_get(parameters, "(iias)", &parent, &depth, &names);
    const auto wanted = stringsOf(names);
    std::lock_guard lock(shared->mutex);
    GVariant* layout = dbusMenuLayout(shared->entries, parent, depth, wanted);
    if (!layout) return unknown(parent);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", shared->revision, layout));
  } else if (name == "GetGroupProperties") {
    GVariantIter* ids = nullptr;
    GVariantIter* names = nullptr;
    g_variant_get(parameters, "(aias)", &ids, &names);
    const auto wanted = stringsOf(names);
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    std::lock_guard lock(shared->mutex);
    for (const int id : intsOf(ids)) {
      if (GVariant* properties = dbusMenuProperties(shared->entries, id, wanted)) {
        g_variant_builder_add(&out, "(i@a{sv})", id, properties);
      }
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
  } else if (name == "GetProperty") {
    gint32 id = 0;
    const gchar* property = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &property);
    std::lock_guard lock(shared->mutex);
    glib::VariantPtr properties(dbusMenuProperties(shared->entries, id, {property}));
    if (properties) g_variant_ref_sink(properties.get());
    GVariant* value = properties ? g_variant_lookup_value(properties.get(), property, nullptr) : nullptr;
    if (!value) return unknown(id);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    g_variant_unref(value);
  } else if (name == "Event") {
    gint32 id = 0;
    const gchar* event = nullptr;
    GVariant* eventData = nullptr;
    guint32 timestamp = 0;
    g_variant_get(parameters, "(i&svu)", &id, &event, &eventData, &timestamp);
    g_variant_unref(eventData);
    if (!menuEvent(shared, id, event)) return unknown(id);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "EventGroup") {
    GVariantIter* events = nullptr;
    g_variant_get(parameters, "(a(isvu))", &events);
    std::vector<int> errors;
    gint32 id = 0;
    const gchar* event = nullptr;
    GVariant* eventData = nullptr;
    guint32 timestamp = 0;
    while (g_variant_iter_next(events, "(i&svu)", &id, &event, &eventData, &timestamp)) {
      g_variant_unref(eventData);
      if (!menuEvent(shared, id, event)) errors.push_back(id);
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", intArray(errors)));
  } else if (name == "AboutToShow") {
    gint32 id = 0;
    g_variant_get(parameters, "(i)", &id);
    {
      std::lock_guard lock(shared->mutex);
      if (!isDBusMenuId(shared->entries, id)) return unknown(id);
    }
    if (id != 0) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
      return;
    }
    refreshThenReply(shared, invocation, [](bool changed) { return g_variant_new("(b)", changed); });
  } else if (name == "AboutToShowGroup") {
    GVariantIter* iter = nullptr;
    g_variant_get(parameters, "(ai)", &iter);
    const auto ids = intsOf(iter);
    std::vector<int> errors;
    bool root = false;
    {
      std::lock_guard lock(shared->mutex);
      for (const int id : ids) {
        if (!isDBusMenuId(shared->entries, id)) errors.push_back(id);
        root = root || id == 0;
      }
    }
    if (!root) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", intArray({}), intArray(errors)));
      return;
    }
    refreshThenReply(shared, invocation, [errors](bool changed) {
      return g_variant_new("(@ai@ai)", intArray(changed ? std::vector<int>{0} : std::vector<int>{}), intArray(errors));
    });
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                          method);
  }
}

GVariant* onMenuProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                         gpointer) {
  return menuProperty(property);
}

const GDBusInterfaceVTable kItemVTable = {onItemMethod, onItemProperty, nullptr, {}};
const GDBusInterfaceVTable kMenuVTable = {onMenuMethod, onMenuProperty, nullptr, {}};

// --- The watcher ---

void onRegistered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Link> link(static_cast<Link*>(data));
  GError* error = nullptr;
  glib::VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
  auto shared = link->shared.lock();
  if (!reply) {
    if (shared) shared->log(std::string("Brivanta: the tray did not take the app's item: ") + error->message);
    g_error_free(error);
    if (shared) shared->setShown(false);
    return;
  }
  if (shared) shared->setShown(true);
}

void onWatcherAppeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer data) {
  auto shared = sharedOf(data);
  if (!shared) return;
  std::string name;
  {
    std::lock_guard lock(shared->mutex);
    name = shared->busName;
    shared->saidNotShown = false;
  }
  g_dbus_connection_call(bus, kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                         onRegistered, new Link{shared});
}

void onWatcherVanished(GDBusConnection*, const gchar*, gpointer data) {
  if (auto shared = sharedOf(data)) shared->watcherMissing();
}

}  // namespace

StatusNotifierItem::StatusNotifierItem(MainQueue& queue, TrayAppearance appearance, StatusNotifierCallbacks callbacks,
                                       StatusNotifierOptions options)
    : shared_(std::make_shared<Shared>(queue, std::move(appearance), std::move(callbacks), std::move(options))),
      thread_(std::make_unique<glib::ContextThread>()) {
  shared_->refreshMenu();
  thread_->invoke([this] {
    Shared& shared = *shared_;
    std::string failure;
    shared.bus = glib::openBus(shared.options.sessionBusAddress, G_BUS_TYPE_SESSION, failure);
    if (!shared.bus) {
      shared.log("Brivanta: no session bus, so no tray shows the app's item (" + failure + ")");
      return;
    }
    GDBusConnection* bus = shared.bus.get();
    const std::pair<const char*, const GDBusInterfaceVTable*> objects[] = {{kItemPath, &kItemVTable},
                                                                           {kMenuPath, &kMenuVTable}};
    const char* interfaces[] = {kItemInterface, kMenuInterface};
    for (std::size_t i = 0; i < 2; ++i) {
      GError* error = nullptr;
      const guint id = g_dbus_connection_register_object(
          bus, objects[i].first, g_dbus_node_info_lookup_interface(introspection(), interfaces[i]), objects[i].second,
          new Link{shared_}, freeLink, &error);
      if (id == 0) {
        shared.log(std::string("Brivanta: cannot publish the tray item: ") + error->message);
        g_error_free(error);
        return;
      }
      shared.objects.push_back(id);
    }
    const std::string name = nextBusName();
    glib::VariantPtr owned(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name.c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
        kCallTimeoutMs, nullptr, nullptr));
    {
      std::lock_guard lock(shared.mutex);
      // Without its own name the unique name serves: watchers take either.
      shared.busName = owned ? name : g_dbus_connection_get_unique_name(bus);
    }
    shared.watch = g_bus_watch_name_on_connection(bus, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE, onWatcherAppeared,
                                                  onWatcherVanished, new Link{shared_}, freeLink);
  });
}

StatusNotifierItem::~StatusNotifierItem() {
  thread_->invoke([this] {
    Shared& shared = *shared_;
    if (shared.watch) g_bus_unwatch_name(shared.watch);
    if (!shared.bus) return;
    for (const guint id : shared.objects) g_dbus_connection_unregister_object(shared.bus.get(), id);
    shared.objects.clear();
    g_dbus_connection_close_sync(shared.bus.get(), nullptr, nullptr);
    shared.bus.reset();
  });
  thread_.reset();
}

void StatusNotifierItem::setAppearance(TrayAppearance appearance) {
  TrayAppearance before;
  {
    std::lock_guard lock(shared_->mutex);
    before = std::exchange(shared_->appearance, appearance);
  }
  auto& s = *shared_;
  if (before.title != appearance.title) s.emit(kItemPath, kItemInterface, "NewTitle", nullptr);
  if (before.iconName != appearance.iconName) s.emit(kItemPath, kItemInterface, "NewIcon", nullptr);
  if (before.iconName != appearance.iconName || before.toolTipTitle != appearance.toolTipTitle ||
      before.toolTipText != appearance.toolTipText) {
    s.emit(kItemPath, kItemInterface, "NewToolTip", nullptr);
  }
  if (before.label != appearance.label) {
    s.emit(kItemPath, kItemInterface, "XAyatanaNewLabel", g_variant_new("(ss)", appearance.label.c_str(), ""));
  }
}

void StatusNotifierItem::menuChanged() { shared_->refreshMenu(); }

std::string StatusNotifierItem::busName() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->busName;
}

bool StatusNotifierItem::shown() const { return shared_->isShown(); }

}  // namespace bv
