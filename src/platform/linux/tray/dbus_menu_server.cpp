/*
 * Serves a flat com.canonical.dbusmenu menu on a bus connection and runs the chosen entries'
 * actions on the main queue. State keeps the entries, their actions and a revision behind one
 * mutex. refresh, on the main thread, rebuilds them from the menu callback and sends LayoutUpdated
 * when the entries differ. The bus handlers, on the connection's thread, read them under the same
 * lock to answer the layout and property calls. AboutToShow on the root posts a refresh and
 * answers only after it has run. publish comes before any call reaches the handlers, and withdraw
 * comes before the connection closes.
 */
#include "platform/linux/tray/dbus_menu_server.h"

#include <cstdint>
#include <mutex>
#include <string_view>
#include <utility>

#include "core/scope/scope_guard.h"
#include "platform/linux/glib/bus_connection.h"
#include "platform/linux/glib/exported_object.h"
#include "platform/linux/tray/dbus_menu_layout.h"

namespace bv {

namespace {

constexpr const char* kInterface = "com.canonical.dbusmenu";

constexpr const char* kIntrospection = R"xml(<node>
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

std::vector<DBusMenuEntry> entriesOf(const std::vector<TrayMenuItem>& items) {
  std::vector<DBusMenuEntry> out;
  out.reserve(items.size());
  // The braces follow DBusMenuEntry's field order: label, enabled, separator, description.
  for (const auto& item : items) out.push_back({item.label, item.enabled, item.separator, item.description});
  return out;
}

// Takes ownership of the iterator that g_variant_get made for an "as" argument and frees it. The
// borrowed "&s" strings are copied before that happens.
std::vector<std::string> stringsOf(GVariantIter* iter) {
  std::vector<std::string> out;
  const gchar* text = nullptr;
  while (g_variant_iter_next(iter, "&s", &text)) out.emplace_back(text);
  g_variant_iter_free(iter);
  return out;
}

// Like stringsOf, this frees the "ai" iterator it is given, so the caller must not use it
// afterwards.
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

}  // namespace

struct DBusMenuServer::State {
  State(MainQueue& q, std::function<std::vector<TrayMenuItem>()> m) : queue(q), menu(std::move(m)) {}

  MainQueue& queue;
  // Called on the main queue only.
  const std::function<std::vector<TrayMenuItem>()> menu;

  std::mutex mutex;
  std::vector<DBusMenuEntry> entries;
  std::vector<std::function<void()>> actions;
  // Rises by one on each change of the entries, and GetLayout replies carry it alongside the
  // layout built from those entries.
  std::uint32_t revision = 1;

  // Set and cleared on the connection's thread while the main thread waits
  // for it; signals are sent from the main thread.
  GDBusConnection* bus = nullptr;

  // Main thread: asks for the menu and keeps it; true when it changed.
  bool refresh() {
    // With no callback the menu becomes empty. Going from a non-empty menu to an empty one still
    // counts as a change and is signalled.
    auto items = menu ? menu() : std::vector<TrayMenuItem>{};
    auto next = entriesOf(items);
    std::vector<std::function<void()>> nextActions;
    // The actions are moved out in the same order as the entries, so actions[k-1] belongs to id k.
    for (auto& item : items) nextActions.push_back(std::move(item.action));
    std::uint32_t published = 0;
    {
      std::lock_guard lock(mutex);
      // The actions are replaced even when the entries are equal. std::function has no equality,
      // so the comparison below covers only the entries.
      actions = std::move(nextActions);
      if (next == entries) return false;
      entries = std::move(next);
      // For example, revision 1 becomes 2 on the first change, and 2 is sent with parent 0, the
      // root.
      published = ++revision;
    }
    glib::emitSignal(bus, kPath, kInterface, "LayoutUpdated", g_variant_new("(ui)", published, 0));
    return true;
  }
};

namespace {

using State = DBusMenuServer::State;

// Version 3, left-to-right text and normal status are fixed values. Any other name, IconThemePath
// among them, gets an empty string array.
GVariant* menuProperty(std::string_view name) {
  if (name == "Version") return g_variant_new_uint32(3);
  if (name == "TextDirection") return g_variant_new_string("ltr");
  if (name == "Status") return g_variant_new_string("normal");
  return g_variant_new_strv(nullptr, 0);
}

// Runs the action of a chosen entry on the main queue; false for an unknown id.
bool menuEvent(State& state, int id, std::string_view event) {
  std::function<void()> action;
  {
    std::lock_guard lock(state.mutex);
    if (!isDBusMenuId(state.entries, id)) return false;
    // Events other than "clicked", and any event on the root, are accepted but do nothing.
    if (event != "clicked" || id == 0) return true;
    const auto index = static_cast<std::size_t>(id) - 1;
    const auto& entry = state.entries[index];
    // Separators and disabled entries accept the click without running anything. The size check
    // stops an index past the end of the action list.
    if (entry.separator || !entry.enabled || index >= state.actions.size()) return true;
    // The action is copied under the lock and posted after the lock is released, so it runs on the
    // main queue without the mutex held.
    action = state.actions[index];
  }
  if (action) state.queue.post(std::move(action));
  return true;
}

// Asks the main thread for the menu as it stands now, then answers with `answer(changed)`.
void refreshThenReply(const std::shared_ptr<State>& state, GDBusMethodInvocation* invocation,
                      std::function<GVariant*(bool)> answer) {
  // The call is answered later, on the main thread; one never answered is
  // refused when the work is dropped, so the caller is not left waiting.
  const auto refuse = [invocation] {
    g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED,
                                                  "the application is closing");
  };
  // The posted closure holds this guard. If the queue drops the closure without running it, or the
  // state is gone when it runs, destroying the last copy refuses the call.
  auto unanswered = std::make_shared<ScopeGuard<decltype(refuse)>>(refuse);
  state->queue.post([weak = std::weak_ptr(state), invocation, unanswered, answer = std::move(answer)] {
    auto self = weak.lock();
    // The state is gone, so the guard refuses the call when this closure is destroyed.
    if (!self) return;
    GVariant* value = answer(self->refresh());
    // Dismissed before replying, so the invocation is answered exactly once.
    unanswered->dismiss();
    g_dbus_method_invocation_return_value(invocation, value);
  });
}

void refuseUnknownId(GDBusMethodInvocation* invocation, int id) {
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                        "no menu item with the id %d", id);
}

void getLayout(const std::shared_ptr<State>& state, GVariant* parameters, GDBusMethodInvocation* invocation) {
  gint32 parent = 0;
  gint32 depth = -1;
  GVariantIter* names = nullptr;
  g_variant_get(parameters, "(iias)", &parent, &depth, &names);
  const auto wanted = stringsOf(names);
  // The lock covers both building and replying, so the revision sent matches the entries the
  // layout came from.
  std::lock_guard lock(state->mutex);
  GVariant* layout = dbusMenuLayout(state->entries, parent, depth, wanted);
  // An out-of-range parent makes dbusMenuLayout return null, and the call fails with InvalidArgs.
  if (!layout) return refuseUnknownId(invocation, parent);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", state->revision, layout));
}

void getGroupProperties(const std::shared_ptr<State>& state, GVariant* parameters, GDBusMethodInvocation* invocation) {
  GVariantIter* ids = nullptr;
  GVariantIter* names = nullptr;
  g_variant_get(parameters, "(aias)", &ids, &names);
  const auto wanted = stringsOf(names);
  GVariantBuilder out;
  g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
  std::lock_guard lock(state->mutex);
  // Unknown ids are skipped rather than failing the call, so the reply can hold fewer items than
  // were asked for.
  for (const int id : intsOf(ids)) {
    if (GVariant* properties = dbusMenuProperties(state->entries, id, wanted)) {
      g_variant_builder_add(&out, "(i@a{sv})", id, properties);
    }
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
}

void getProperty(const std::shared_ptr<State>& state, GVariant* parameters, GDBusMethodInvocation* invocation) {
  gint32 id = 0;
  const gchar* property = nullptr;
  g_variant_get(parameters, "(i&s)", &id, &property);
  std::lock_guard lock(state->mutex);
  // Asks for just the one property. An unknown id gives null. A known id without that property,
  // such as "label" on a separator, gives a dictionary without it.
  glib::VariantPtr properties(dbusMenuProperties(state->entries, id, {property}));
  // Sinks the floating reference so the holder owns a full one.
  if (properties) g_variant_ref_sink(properties.get());
  glib::VariantPtr value(properties ? g_variant_lookup_value(properties.get(), property, nullptr) : nullptr);
  // An unknown id and a missing property both get the unknown-id error.
  if (!value) return refuseUnknownId(invocation, id);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value.get()));
}

void deliverEvent(const std::shared_ptr<State>& state, GVariant* parameters, GDBusMethodInvocation* invocation) {
  gint32 id = 0;
  const gchar* event = nullptr;
  GVariant* eventData = nullptr;
  guint32 timestamp = 0;
  g_variant_get(parameters, "(i&svu)", &id, &event, &eventData, &timestamp);
  // The "v" out-argument comes back as a new reference and is released unused, as is the
  // timestamp.
  g_variant_unref(eventData);
  if (!menuEvent(*state, id, event)) return refuseUnknownId(invocation, id);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

void deliverEventGroup(const std::shared_ptr<State>& state, GVariant* parameters, GDBusMethodInvocation* invocation) {
  GVariantIter* events = nullptr;
  g_variant_get(parameters, "(a(isvu))", &events);
  std::vector<int> errors;
  gint32 id = 0;
  const gchar* event = nullptr;
  GVariant* eventData = nullptr;
  guint32 timestamp = 0;
  while (g_variant_iter_next(events, "(i&svu)", &id, &event, &eventData, &timestamp)) {
    g_variant_unref(eventData);
    // Unknown ids are collected for idErrors. Every other id is handled as in Event, each posting
    // its own action.
    if (!menuEvent(*state, id, event)) errors.push_back(id);
  }
  g_variant_iter_free(events);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", intArray(errors)));
}

void aboutToShow(const std::shared_ptr<State>& state, GVariant* parameters, GDBusMethodInvocation* invocation) {
  gint32 id = 0;
  g_variant_get(parameters, "(i)", &id);
  {
    std::lock_guard lock(state->mutex);
    if (!isDBusMenuId(state->entries, id)) return refuseUnknownId(invocation, id);
  }
  // Ids other than the root have no children, so they never need an update.
  if (id != 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    return;
  }
  // The reply waits for the main thread's refresh, so the tray opens a menu that is already
  // current. needUpdate is true when that refresh changed the entries.
  refreshThenReply(state, invocation, [](bool changed) { return g_variant_new("(b)", changed); });
}

void aboutToShowGroup(const std::shared_ptr<State>& state, GVariant* parameters, GDBusMethodInvocation* invocation) {
  GVariantIter* iter = nullptr;
  g_variant_get(parameters, "(ai)", &iter);
  const auto ids = intsOf(iter);
  std::vector<int> errors;
  bool root = false;
  {
    std::lock_guard lock(state->mutex);
    for (const int id : ids) {
      if (!isDBusMenuId(state->entries, id)) errors.push_back(id);
      root = root || id == 0;
    }
  }
  // Without the root in the list, no refresh runs and updatesNeeded is empty.
  if (!root) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", intArray({}), intArray(errors)));
    return;
  }
  refreshThenReply(state, invocation, [errors](bool changed) {
    // For example, ids [0, 7] with two entries: 7 goes to idErrors, and updatesNeeded is [0] only
    // if the refresh changed the menu.
    return g_variant_new("(@ai@ai)", intArray(changed ? std::vector<int>{0} : std::vector<int>{}), intArray(errors));
  });
}

using MethodHandler = void (*)(const std::shared_ptr<State>&, GVariant* parameters, GDBusMethodInvocation*);

// onMethod searches this table in order, and each handler answers its invocation itself.
constexpr std::pair<std::string_view, MethodHandler> kMethods[] = {
    {"GetLayout", getLayout},
    {"GetGroupProperties", getGroupProperties},
    {"GetProperty", getProperty},
    {"Event", deliverEvent},
    {"EventGroup", deliverEventGroup},
    {"AboutToShow", aboutToShow},
    {"AboutToShowGroup", aboutToShowGroup},
};

void onMethod(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
              GDBusMethodInvocation* invocation, gpointer data) {
  // When ownerOrRefuse gives no state, the call is left to it.
  auto state = glib::ownerOrRefuse<State>(data, invocation);
  if (!state) return;
  for (const auto& [name, handler] : kMethods) {
    if (name == method) return handler(state, parameters, invocation);
  }
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s", method);
}

GVariant* onProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                     gpointer) {
  // The properties don't depend on the state, so the user data is not used.
  return menuProperty(property);
}

const GDBusInterfaceVTable kVTable = {onMethod, onProperty, nullptr, {}};

}  // namespace

DBusMenuServer::DBusMenuServer(MainQueue& queue, std::function<std::vector<TrayMenuItem>()> menu)
    : state_(std::make_shared<State>(queue, std::move(menu))) {}

DBusMenuServer::~DBusMenuServer() = default;

bool DBusMenuServer::publish(GDBusConnection* bus, std::string& failure) {
  // The state goes to exportObject, and the handlers get it back as their user data.
  object_ = glib::exportObject(bus, kPath, kIntrospection, kVTable, state_, failure);
  // 0 means nothing was registered, and `failure` holds the reason.
  if (object_ == 0) return false;
  // Set only after the export succeeds, so refresh has no bus to signal on before then.
  state_->bus = bus;
  return true;
}

void DBusMenuServer::withdraw() {
  // Unregisters only if publish succeeded. The bus is cleared either way, which stops later
  // LayoutUpdated signals.
  if (object_) g_dbus_connection_unregister_object(state_->bus, object_);
  object_ = 0;
  state_->bus = nullptr;
}

void DBusMenuServer::refresh() { state_->refresh(); }

}  // namespace bv
