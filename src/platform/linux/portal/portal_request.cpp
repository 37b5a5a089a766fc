/*
 * Runs one portal method call that answers through a Request object, and turns whatever ends it
 * into one Answer: the Response signal, a failed call, the time limit, or the portal leaving the
 * bus. Request::start builds a shared State, and its begin watches the portal's name owner, arms
 * the timeout and asks for the parent window's identifier; send then follows the predicted request
 * path and makes the call. GLib callbacks hold only weak links to State, so one that fires after
 * the State is freed does nothing. finish and end share the `over` flag, so the first ending wins
 * and any later one is ignored.
 */
#include "platform/linux/portal/portal_request.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "core/concurrency/main_thread.h"
#include "platform/linux/glib/weak_link.h"
#include "platform/linux/portal/portal_parent_window.h"

namespace bv::portal {

namespace {

constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

// Cancellation only comes from end(), which has already settled the request, so replied reports
// nothing for it.
bool cancelled(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

}  // namespace

bool meansNoPortal(const GError* error) {
  static constexpr GDBusError kAbsent[] = {
      G_DBUS_ERROR_SERVICE_UNKNOWN,         G_DBUS_ERROR_NAME_HAS_NO_OWNER, G_DBUS_ERROR_UNKNOWN_METHOD,
      G_DBUS_ERROR_UNKNOWN_INTERFACE,       G_DBUS_ERROR_UNKNOWN_OBJECT,    G_DBUS_ERROR_UNKNOWN_PROPERTY,
      G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND,
  };
  // Any one listed code counts; an error of another domain matches none and gives false.
  return std::any_of(std::begin(kAbsent), std::end(kAbsent),
                     [&](GDBusError code) { return g_error_matches(error, G_DBUS_ERROR, code); });
}

std::string senderPathElement(GDBusConnection* bus) {
  const char* unique = g_dbus_connection_get_unique_name(bus);
  // A unique name such as ":1.42" loses its colon and has its dots replaced, giving "1_42"; a
  // missing name, or one without the colon, gives "".
  std::string sender = unique && *unique == ':' ? unique + 1 : "";
  std::replace(sender.begin(), sender.end(), '.', '_');
  return sender;
}

std::string limitText(std::chrono::milliseconds limit) {
  // 300 gives "300 ms", 30000 gives "30 s", and 1500 is not whole seconds, so it gives "1500 ms".
  if (limit.count() % 1000 != 0) return std::to_string(limit.count()) + " ms";
  return std::to_string(limit.count() / 1000) + " s";
}

GVariant* vardict(std::initializer_list<std::pair<const char*, GVariant*>> entries) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  // Each value goes in as a variant; the result is floating, so a g_variant_new that takes it
  // consumes it.
  for (const auto& [key, value] : entries) g_variant_builder_add(&builder, "{sv}", key, value);
  return g_variant_builder_end(&builder);
}

// Shared, so that the weak links handed to GLib reach it while it lives and find nothing once it
// is freed.
struct Request::State : std::enable_shared_from_this<State> {
  using Handler = void (State::*)(GVariant* parameters);
  using SignalLink = glib::WeakLink<State, Handler>;
  using Link = glib::WeakLink<State>;

  State(GDBusConnection* connection, Call given, std::function<void(Answer)> done)
      : bus(G_DBUS_CONNECTION(g_object_ref(connection))),
        call(std::move(given)),
        answered(std::move(done)),
        cancellable(g_cancellable_new()) {}
  // Removes any subscription or timeout still held when the State goes without end having run.
  ~State() { stopListening(); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  void begin() {
    // Watched before the call: a portal that goes before it answers ends
    // the request at once, not at the limit.
    owner = subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
                      kPortalName, &State::ownerChanged);
    // Clamped because GLib takes the wait as an int; three minutes, for example, gives 180000.
    // Link::destroy frees the link when the source goes.
    limit = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(std::min<long long>(call.limit.count(), INT_MAX)),
                               &State::limitPassed, Link::make(weak_from_this()), Link::destroy);
    // The identifier may come at once or after an export; the weak capture means a request dropped
    // meanwhile sends nothing.
    parent = identifyParentWindow(call.parent, [weak = weak_from_this()](const std::string& identifier) {
      if (auto self = weak.lock()) self->send(identifier);
    });
  }

  void send(const std::string& parentIdentifier) {
    // Runs at most once, and never after the request ended.
    if (over || sent) return;
    sent = true;
    gchar* guid = g_dbus_generate_guid();
    // A fresh GUID per request keeps the predicted path unique on this connection.
    const std::string token = std::string("brivanta_") + guid;
    g_free(guid);
    // Followed before the call, so that no answer comes unheard.
    follow(std::string(kDesktopPath) + "/request/" + senderPathElement(bus.get()) + "/" + token);
    // The reply carries the request's object path; the call waits no longer than the same clamped
    // limit.
    g_dbus_connection_call(bus.get(), kPortalName, kDesktopPath, call.interface, call.method,
                           call.arguments(parentIdentifier, token), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                           static_cast<int>(std::min<long long>(call.limit.count(), INT_MAX)), cancellable.get(),
                           &State::replied, Link::make(weak_from_this()));
  }

  static void replied(GObject* source, GAsyncResult* result, gpointer data) {
    const auto link = Link::take(data);
    glib::ErrorPtr error;
    const glib::VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, glib::out(error)));
    // A cancelled call means end() already ran and the answer has been given.
    if (!reply && cancelled(error.get())) return;
    const auto self = link->weakOwner.lock();
    // Also ignored when a Response, the timeout or the owner's loss ended the request first.
    if (!self || self->over) return;
    if (!reply) {
      Answer answer;
      answer.end = Answer::End::failed;
      answer.detail = error ? error->message : "no answer";
      answer.noPortal = meansNoPortal(error.get());
      // The call itself failed, so the portal holds no request object to close.
      return self->finish(std::move(answer), false);
    }
    const char* handle = nullptr;
    g_variant_get(reply.get(), "(&o)", &handle);
    // Portals older than the handle_token option answer on a path of their own.
    if (handle && self->path != handle) self->follow(handle);
  }

  void follow(const std::string& requestPath) {
    // A new path drops the earlier subscription, so only one Response subscription is held.
    if (response != 0) g_dbus_connection_signal_unsubscribe(bus.get(), response);
    path = requestPath;
    response = subscribe(kPortalName, kRequestInterface, "Response", path.c_str(), nullptr, &State::responded);
  }

  guint subscribe(const char* sender, const char* interface, const char* member, const char* objectPath,
                  const char* arg0, Handler handler) {
    // A lambda without captures, so it converts to the C callback; the SignalLink carries the weak
    // State and the member function to call.
    const GDBusSignalCallback received = [](GDBusConnection*, const char*, const char*, const char*, const char*,
                                            GVariant* parameters, gpointer data) {
      // Held for the call: the answer may let the owner drop the request.
      if (const auto self = SignalLink::owner(data)) ((*self).*SignalLink::of(data).about)(parameters);
    };
    // The subscription owns its link, and SignalLink::destroy frees it on unsubscribe.
    return g_dbus_connection_signal_subscribe(bus.get(), sender, interface, member, objectPath, arg0,
                                              G_DBUS_SIGNAL_FLAGS_NONE, received,
                                              SignalLink::make(weak_from_this(), handler), SignalLink::destroy);
  }

  void responded(GVariant* parameters) {
    // A signal of another shape, or one after the end, is ignored.
    if (over || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    guint32 code = 2;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &code, &results);
    Answer answer;
    answer.results.reset(results);
    // 0 is granted and 1 is declined; any other code, and also the default of 2 when the tuple
    // gives none, counts as refused.
    answer.end = code == 0 ? Answer::End::granted : code == 1 ? Answer::End::declined : Answer::End::refused;
    finish(std::move(answer), false);
  }

  void ownerChanged(GVariant* parameters) {
    if (over || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
    const char* newOwner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &newOwner);
    // The arguments are name, old owner and new owner; a new owner means the request goes on,
    // while an empty one means the name has no owner left.
    if (newOwner && *newOwner) return;
    Answer answer;
    answer.end = Answer::End::portalGone;
    finish(std::move(answer), false);
  }

  static gboolean limitPassed(gpointer data) {
    const auto self = Link::owner(data);
    if (!self) return G_SOURCE_REMOVE;
    // Zeroed before finish, so stopListening does not remove the source that GLib removes itself
    // when G_SOURCE_REMOVE is returned.
    self->limit = 0;
    Answer answer;
    answer.end = Answer::End::unanswered;
    // The portal may still show its dialog, so the request is closed there.
    self->finish(std::move(answer), true);
    return G_SOURCE_REMOVE;
  }

  void finish(Answer answer, bool closeOnPortal) {
    end(closeOnPortal);
    // Emptied before the call, so `answered` runs at most once; if the callback drops the Request,
    // end returns at once because `over` is set.
    if (auto done = std::exchange(answered, {})) done(std::move(answer));
  }

  // Nothing more is heard; a request the portal may still hold is closed
  // there, so that a late dialog is taken down and its answer goes nowhere.
  void end(bool closeOnPortal) {
    if (over) return;
    over = true;
    stopListening();
    g_cancellable_cancel(cancellable.get());
    // Closes only a request that was sent to a known path; NO_AUTO_START keeps Close from starting
    // a portal, and no reply is awaited.
    if (closeOnPortal && sent && !path.empty()) {
      g_dbus_connection_call(bus.get(), kPortalName, path.c_str(), kRequestInterface, "Close", nullptr, nullptr,
                             G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
    }
    // Releases the window hold so that its export can end.
    parent.reset();
  }

  void stopListening() {
    // The ids are zeroed, so the destructor, running after end, unsubscribes nothing twice.
    for (guint* id : {&response, &owner}) {
      if (*id != 0) g_dbus_connection_signal_unsubscribe(bus.get(), *id);
      *id = 0;
    }
    if (limit != 0) g_source_remove(limit);
    limit = 0;
  }

  glib::ObjectPtr<GDBusConnection> bus;
  Call call;
  std::function<void(Answer)> answered;
  glib::ObjectPtr<GCancellable> cancellable;
  ParentWindowHold parent;
  // The followed request path: first the predicted one, then the one from the reply if it differs.
  std::string path;
  // Signal subscription and timeout ids, each 0 when there is none.
  guint response = 0;
  guint owner = 0;
  guint limit = 0;
  bool sent = false;
  bool over = false;
};

// begin runs only after make_shared, because weak_from_this is empty until a shared_ptr owns the
// State.
std::unique_ptr<Request> Request::start(GDBusConnection* bus, Call call, std::function<void(Answer)> answered) {
  assertOnMainThread();
  auto state = std::make_shared<State>(bus, std::move(call), std::move(answered));
  state->begin();
  return std::unique_ptr<Request>(new Request(std::move(state)));
}

// Dropping the Request closes the request on the portal; end does not call `answered`, so it never
// runs.
Request::~Request() { state_->end(true); }

}  // namespace bv::portal
