/*
 * Binds global shortcuts through the desktop portal's GlobalShortcuts interface on the session
 * bus. Bus connects asynchronously, registers the app id, then reads the interface version;
 * settle() records whether the portal is offered and runs the session starts queued meanwhile.
 * Each open() makes a ShortcutSession that creates a portal session, binds the shortcuts, then
 * forwards Activated, ShortcutsChanged and the session's Closed signal to the owner's events,
 * ending once with a reason. Dropping the returned SessionHandle closes the session.
 */
#include "platform/linux/portal/global_shortcuts_portal.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "core/concurrency/main_thread.h"
#include "core/log/log.h"
#include "core/text/graphemes.h"
#include "core/text/plain_text.h"
#include "platform/linux/glib/glib_ptr.h"
#include "platform/linux/glib/method_call.h"
#include "platform/linux/glib/weak_link.h"
#include "platform/linux/portal/portal_request.h"

namespace bv {

namespace {

constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
constexpr const char* kRegistryInterface = "org.freedesktop.host.portal.Registry";
// A trigger is a few key names; anything longer is cut for the one line it gets.
constexpr std::size_t kTriggerCharacters = 40;

// Reasons handed to the owner's ended event, one per way a session can end.
constexpr const char* kDeclined = "The shortcut was declined when the desktop asked.";
constexpr const char* kRefused = "The desktop did not bind the shortcut.";
constexpr const char* kFailed = "The desktop's shortcut service failed.";
constexpr const char* kUnanswered = "The desktop's shortcut service did not answer.";
constexpr const char* kEndedByDesktop = "The desktop ended the shortcut.";
constexpr const char* kServiceGone = "The desktop's shortcut service stopped.";

// The error of an operation whose cancellable was cancelled, as when Bus is destroyed.
bool cancelled(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

// The shortcuts of a Response or a ShortcutsChanged signal: a(sa{sv}).
std::vector<BoundShortcut> boundShortcuts(GVariant* list) {
  std::vector<BoundShortcut> out;
  // A null or wrongly typed list gives no shortcuts.
  if (!list || !g_variant_is_of_type(list, G_VARIANT_TYPE("a(sa{sv})"))) return out;
  GVariantIter iter;
  g_variant_iter_init(&iter, list);
  const char* id = nullptr;
  GVariant* raw = nullptr;
  // id borrows from list and trigger from options, so both are used within the iteration, before
  // options releases its variant.
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &raw)) {
    const glib::VariantPtr options(raw);
    const char* trigger = "";
    g_variant_lookup(options.get(), "trigger_description", "&s", &trigger);
    // A missing trigger_description leaves trigger empty; line breaks become spaces and
    // graphemePrefix cuts the text to kTriggerCharacters.
    out.push_back({id, text::graphemePrefix(text::plainText(trigger, text::LineBreaks::asSpace), kTriggerCharacters)});
  }
  return out;
}

}  // namespace

// The connection, and whether the desktop offers the portal on it.
struct GlobalShortcutsPortal::Bus : std::enable_shared_from_this<Bus> {
  using Link = glib::WeakLink<Bus>;

  explicit Bus(Options given) : options(std::move(given)), cancellable(g_cancellable_new()) {}
  // Cancelling first makes a pending connect or call finish as cancelled, and those callbacks then
  // return without touching this object.
  ~Bus() {
    g_cancellable_cancel(cancellable.get());
    // The portal closes every session of a connection that goes.
    if (connection) g_dbus_connection_close(connection.get(), nullptr, nullptr, nullptr);
  }

  // Uses the configured address, else the environment's; with neither, it settles as not offered
  // at once.
  void start() {
    std::string address = options.busAddress;
    if (address.empty()) {
      const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
      if (session) address = session;
    }
    if (address.empty()) return settle(false, "there is no session bus");
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    // The weak link lets connected() find the Bus gone without keeping it alive during the
    // connect.
    g_dbus_connection_new_for_address(address.c_str(), flags, nullptr, cancellable.get(), &Bus::connected,
                                      Link::make(weak_from_this()));
  }

  // Takes the link given to the connect. A cancelled connect returns before locking, because
  // cancellation means the Bus is going away.
  static void connected(GObject*, GAsyncResult* result, gpointer data) {
    const auto link = Link::take(data);
    glib::ErrorPtr error;
    glib::ObjectPtr<GDBusConnection> made(g_dbus_connection_new_for_address_finish(result, glib::out(error)));
    if (!made && cancelled(error.get())) return;
    const auto self = link->weakOwner.lock();
    if (!self) return;
    if (!made) return self->settle(false, std::string("the session bus cannot be reached: ") + error->message);
    self->connection = std::move(made);
    // Used to predict the session object path, so its Closed signal can be subscribed before the
    // session exists.
    self->sender = portal::senderPathElement(self->connection.get());
    // Newer portals learn a program's id from this call, which must come
    // first on the connection; older ones do not know it, which is fine.
    self->call(kRegistryInterface, "Register",
               g_variant_new("(s@a{sv})", self->options.appId.c_str(), portal::vardict({})), nullptr,
               [](Bus& bus, GVariant* reply, const GError* error) {
                 // A failed Register is only logged at debug level; the version probe follows
                 // either way, after Register.
                 if (!reply)
                   log::debug(log::domain::platform, std::string("the portal takes no app id: ") + error->message);
                 bus.call("org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", kShortcutsInterface, "version"), G_VARIANT_TYPE("(v)"), &Bus::probed);
               });
  }

  // No portal, no interface, another failure, or a version below 1 each settle false with their
  // own log text.
  void probed(GVariant* reply, const GError* error) {
    if (!reply) {
      // A portal without the interface refuses to read its properties.
      if (portal::meansNoPortal(error) || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS)) {
        return settle(false, std::string("no portal offers it (") + error->message + ")");
      }
      return settle(false, std::string("the portal did not answer (") + error->message + ")");
    }
    GVariant* raw = nullptr;
    g_variant_get(reply, "(v)", &raw);
    const glib::VariantPtr version(raw);
    if (!g_variant_is_of_type(version.get(), G_VARIANT_TYPE_UINT32) || g_variant_get_uint32(version.get()) < 1) {
      return settle(false, "the portal gives no version of it");
    }
    settle(true, "");
  }

  // Keeps the Bus alive until the answer, bounds the call by answerLimit and ties it to
  // cancellable.
  void call(const char* interface, const char* method, GVariant* arguments, const GVariantType* replyType,
            glib::Answered<Bus> answered) {
    glib::callMethod(shared_from_this(), connection.get(),
                     {portal::kPortalName, portal::kDesktopPath, interface, method, arguments, replyType,
                      static_cast<int>(options.answerLimit.count())},
                     std::move(answered), cancellable.get());
  }

  // Expected where no desktop offers global shortcuts: one line, no warning.
  void settle(bool offers, const std::string& why) {
    // offered is set before the queued starts run, so each sees the result; waiting is emptied
    // first, so the walk does not cover entries added meanwhile.
    offered = offers;
    if (!offers) {
      log::info(log::domain::platform, "global shortcuts are not bound through the desktop portal: " + why +
                                           "; a desktop shortcut can run the app's actions");
    }
    auto known = std::exchange(waiting, {});
    for (auto& run : known) run();
  }

  // A fixed prefix and a per-Bus counter: the first call ends in 1, the next in 2, so tokens on
  // this connection never repeat.
  std::string nextToken() { return "brivanta" + std::to_string(++tokens); }

  Options options;
  glib::ObjectPtr<GCancellable> cancellable;
  glib::ObjectPtr<GDBusConnection> connection;
  // This connection's unique name as the portal puts it in object paths.
  std::string sender;
  // Empty until settle(); while it is empty, sessions queue in waiting.
  std::optional<bool> offered;
  std::vector<std::function<void()>> waiting;
  unsigned tokens = 0;
};

namespace {

using Bus = GlobalShortcutsPortal::Bus;

// One portal session through its steps: created, bound, then following
// the desktop's signals until it ends.
class ShortcutSession final : public std::enable_shared_from_this<ShortcutSession> {
 public:
  using Answered = void (ShortcutSession::*)(portal::Answer answer);

  ShortcutSession(std::shared_ptr<Bus> bus, std::vector<PortalShortcut> shortcuts, PortalShortcutSession::Events events)
      : bus_(std::move(bus)), shortcuts_(std::move(shortcuts)), events_(std::move(events)) {}
  ~ShortcutSession() { forget(); }

  // The queued start holds a weak reference, so a session dropped before the portal settles never
  // begins.
  void start() {
    auto begin = [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->begin();
    };
    if (bus_->offered) return begin();
    bus_->waiting.push_back(std::move(begin));
  }

  // The owner lets go. A session still being created is closed once the
  // desktop has made it (or has given up), so none is left behind.
  void close() {
    // Clearing events_ means the owner hears nothing after letting go.
    events_ = {};
    switch (step_) {
      // Not begun: marking it over makes the queued begin() return.
      case Step::waiting: step_ = Step::over; return;
      // CreateSession is in flight; the session keeps itself alive so created() can close what the
      // portal makes.
      case Step::creating: keepAlive_ = shared_from_this(); return;
      case Step::binding:
      // Closes the session on the portal; forget() then drops the pending request and the
      // subscriptions.
      case Step::bound: closeOnPortal(); break;
      case Step::over: return;
    }
    step_ = Step::over;
    forget();
  }

 private:
  enum class Step { waiting, creating, binding, bound, over };

  // Ends with kNoPortal when the portal is not offered. Otherwise it predicts the session path
  // from sender and a new token and subscribes before asking, so no signal can come ahead of its
  // subscription.
  void begin() {
    if (step_ != Step::waiting) return;
    if (!*bus_->offered) return end({GlobalShortcutsPortal::kNoPortal, true});
    const std::string sessionToken = bus_->nextToken();
    session_ = std::string(portal::kDesktopPath) + "/session/" + bus_->sender + "/" + sessionToken;
    // A null member subscribes to every signal of the interface at the desktop path, from all
    // sessions; shortcutSignal filters by session.
    signals_.push_back(subscribe(kShortcutsInterface, nullptr, portal::kDesktopPath, &ShortcutSession::shortcutSignal));
    signals_.push_back(subscribe(kSessionInterface, "Closed", session_.c_str(), &ShortcutSession::sessionClosed));
    step_ = Step::creating;
    ask(
        "CreateSession", nullptr,
        [sessionToken](const std::string&, const std::string& token) {
          return g_variant_new("(@a{sv})",
                               portal::vardict({{"handle_token", g_variant_new_string(token.c_str())},
                                                {"session_handle_token", g_variant_new_string(sessionToken.c_str())}}));
        },
        &ShortcutSession::created);
  }

  // One request is pending at a time: the new one replaces request_, and method_ names it in logs.
  // The answer runs the handler only if the session still exists and waited() lets it.
  void ask(const char* method, GtkWindow* parent,
           std::function<GVariant*(const std::string& parent, const std::string& token)> arguments, Answered answered) {
    method_ = method;
    request_ = portal::Request::start(
        bus_->connection.get(), {kShortcutsInterface, method, std::move(arguments), bus_->options.answerLimit, parent},
        [weak = weak_from_this(), answered](portal::Answer answer) {
          // Held for the call: an answer may let the owner drop the session.
          if (const auto self = weak.lock()) {
            // Released before the handler runs, so the handler may start the next request.
            self->request_.reset();
            if (self->waited(answer)) ((*self).*answered)(std::move(answer));
          }
        });
  }

  // Whether the portal answered; else the session ends here, closed on
  // the portal so that a late answer binds nothing, and logged once.
  bool waited(const portal::Answer& answer) {
    using End = portal::Answer::End;
    // granted, declined and refused go on to the handler to judge; the other ends finish the
    // session here.
    switch (answer.end) {
      case End::granted:
      case End::declined:
      case End::refused: return true;
      case End::failed:
        log::warning(log::domain::platform, std::string("the desktop portal refused ") + method_ + " (" +
                                                answer.detail + "); the global shortcuts are not bound");
        closeOnPortal();
        end({answer.noPortal ? GlobalShortcutsPortal::kNoPortal : kFailed, answer.noPortal});
        return false;
      case End::unanswered:
        log::warning(log::domain::platform, std::string("the desktop portal did not answer ") + method_ + " within " +
                                                portal::limitText(bus_->options.answerLimit) +
                                                "; the global shortcuts are not bound");
        closeOnPortal();
        end({kUnanswered, false});
        return false;
      // No close is sent: the portal is gone.
      case End::portalGone:
        log::warning(log::domain::platform, std::string("the desktop portal went away during ") + method_ +
                                                "; the global shortcuts are not bound");
        end({kServiceGone, false});
        return false;
    }
    return false;
  }

  using Handler = void (ShortcutSession::*)(const char* signal, GVariant* parameters);
  // The link carries the handler member pointer with a weak reference, so one callback serves
  // every handler; HandlerLink::destroy frees it on unsubscribe.
  guint subscribe(const char* interface, const char* member, const char* path, Handler handler) {
    using HandlerLink = glib::WeakLink<ShortcutSession, Handler>;
    const GDBusSignalCallback received = [](GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                            GVariant* parameters, gpointer data) {
      // Held for the call: a handler may let the owner drop it.
      if (const auto self = HandlerLink::owner(data)) ((*self).*HandlerLink::of(data).about)(signal, parameters);
    };
    return g_dbus_connection_signal_subscribe(bus_->connection.get(), portal::kPortalName, interface, member, path,
                                              nullptr, G_DBUS_SIGNAL_FLAGS_NONE, received,
                                              HandlerLink::make(weak_from_this(), handler), HandlerLink::destroy);
  }

  // Any answer but granted ends the session with kRefused.
  void created(portal::Answer answer) {
    if (answer.end != portal::Answer::End::granted) {
      log::warning(log::domain::platform, "the desktop portal made no shortcut session");
      return end({kRefused, false});
    }
    const char* handle = nullptr;
    // session_handle is read as a string or as an object path; if absent, the predicted path
    // stays.
    if (g_variant_lookup(answer.results.get(), "session_handle", "&s", &handle) ||
        g_variant_lookup(answer.results.get(), "session_handle", "&o", &handle)) {
      session_ = handle;
    }
    // The owner closed during creation: the session is closed now, and self holds the object until
    // return, since keepAlive_ may have been the last reference.
    if (keepAlive_) {
      const auto self = std::exchange(keepAlive_, nullptr);
      closeOnPortal();
      step_ = Step::over;
      forget();
      return;
    }
    step_ = Step::binding;
    // Asked for at bind time; null when the options give no callback.
    GtkWindow* parent = bus_->options.parentWindow ? bus_->options.parentWindow() : nullptr;
    ask(
        "BindShortcuts", parent,
        [session = session_, shortcuts = shortcuts_](const std::string& parentWindow, const std::string& token) {
          GVariantBuilder list;
          g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
          for (const auto& shortcut : shortcuts) {
            g_variant_builder_add(
                &list, "(s@a{sv})", shortcut.id.c_str(),
                portal::vardict({{"description", g_variant_new_string(shortcut.description.c_str())},
                                 {"preferred_trigger", g_variant_new_string(shortcut.preferredTrigger.c_str())}}));
          }
          return g_variant_new("(oa(sa{sv})s@a{sv})", session.c_str(), &list, parentWindow.c_str(),
                               portal::vardict({{"handle_token", g_variant_new_string(token.c_str())}}));
        },
        &ShortcutSession::boundAnswer);
  }

  // A decline or refusal closes the session on the portal and ends it with the matching reason; on
  // success, the portal's list, possibly empty, goes to the bound event.
  void boundAnswer(portal::Answer answer) {
    if (answer.end != portal::Answer::End::granted) {
      const bool declined = answer.end == portal::Answer::End::declined;
      log::warning(log::domain::platform, std::string("the desktop did not bind the global shortcuts (") +
                                              (declined ? "declined" : "refused") + ")");
      closeOnPortal();
      return end({declined ? kDeclined : kRefused, false});
    }
    step_ = Step::bound;
    const glib::VariantPtr list(g_variant_lookup_value(answer.results.get(), "shortcuts", G_VARIANT_TYPE("a(sa{sv})")));
    // Called through a copy: the owner may close the session from it.
    if (const auto bound = events_.bound) bound(boundShortcuts(list.get()));
  }

  // Signals before binding are ignored, and the session path must match, since the subscription
  // covers other sessions. Activated's timestamp and options are skipped.
  void shortcutSignal(const char* signal, GVariant* parameters) {
    if (step_ != Step::bound) return;
    const std::string_view name = signal;
    if (name == "Activated" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) {
      const char* session = nullptr;
      const char* id = nullptr;
      g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
      if (const auto activated = events_.activated; session_ == session && activated) activated(id);
    } else if (name == "ShortcutsChanged" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa(sa{sv}))"))) {
      const char* session = nullptr;
      GVariant* raw = nullptr;
      g_variant_get(parameters, "(&o@a(sa{sv}))", &session, &raw);
      const glib::VariantPtr list(raw);
      if (const auto bound = events_.bound; session_ == session && bound) bound(boundShortcuts(list.get()));
    }
  }

  // Ends the session at any step; end() ignores it once over.
  void sessionClosed(const char*, GVariant*) {
    log::info(log::domain::platform, "the desktop ended the global shortcuts' session");
    end({kEndedByDesktop, false});
  }

  // Runs once: later calls see over. keepAlive_ and events_ move into locals, so the object
  // outlives the ended callback and no other event fires after it.
  void end(PortalShortcutsEnd why) {
    if (step_ == Step::over) return;
    step_ = Step::over;
    forget();
    const auto self = std::exchange(keepAlive_, nullptr);
    auto ended = std::exchange(events_, {}).ended;
    if (ended) ended(why);
  }

  // Harmless where the portal never made the session.
  void closeOnPortal() {
    if (session_.empty()) return;
    // No reply handler and no auto-start: the close is sent and not waited for.
    g_dbus_connection_call(bus_->connection.get(), portal::kPortalName, session_.c_str(), kSessionInterface, "Close",
                           nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
  }

  // Also run by the destructor; bus_ keeps the connection alive, so unsubscribing still has a
  // connection.
  void forget() {
    request_.reset();
    for (const guint id : std::exchange(signals_, {})) g_dbus_connection_signal_unsubscribe(bus_->connection.get(), id);
  }

  std::shared_ptr<Bus> bus_;
  std::vector<PortalShortcut> shortcuts_;
  PortalShortcutSession::Events events_;
  Step step_ = Step::waiting;
  std::string session_;
  const char* method_ = "";
  std::unique_ptr<portal::Request> request_;
  std::vector<guint> signals_;
  // Set while a closed session waits to be made, so that it can be closed.
  std::shared_ptr<ShortcutSession> keepAlive_;
};

// The owner's handle; dropping it calls close(), and a session still being created lives on
// through keepAlive_ until the portal answers.
class SessionHandle final : public PortalShortcutSession {
 public:
  explicit SessionHandle(std::shared_ptr<ShortcutSession> session) : session_(std::move(session)) {}
  ~SessionHandle() override { session_->close(); }

 private:
  std::shared_ptr<ShortcutSession> session_;
};

}  // namespace

GlobalShortcutsPortal::GlobalShortcutsPortal(Options options) : bus_(std::make_shared<Bus>(std::move(options))) {
  // The connection starts at once; offered() stays empty until it settles.
  assertOnMainThread();
  bus_->start();
}

GlobalShortcutsPortal::~GlobalShortcutsPortal() = default;

std::optional<bool> GlobalShortcutsPortal::offered() const { return bus_->offered; }

// The session begins now or once the probe settles; dropping the handle at any step closes it.
std::unique_ptr<PortalShortcutSession> GlobalShortcutsPortal::open(std::vector<PortalShortcut> shortcuts,
                                                                   PortalShortcutSession::Events events) {
  assertOnMainThread();
  auto session = std::make_shared<ShortcutSession>(bus_, std::move(shortcuts), std::move(events));
  session->start();
  return std::make_unique<SessionHandle>(std::move(session));
}

}  // namespace bv
