/*
 * Shows desktop notifications by calling the org.freedesktop.Notifications service over D-Bus from
 * a GLib context thread of the center's own. Public methods edit categories and the handler under
 * the Shared mutex on the caller's thread, and queue bus work through onThread, which holds it
 * until start() has posted the bus opener, so each task finds the bus open or known to be missing.
 * A Notify reply maps the server's id to the request in Shared::tracked. The server's
 * ActionInvoked, ActivationToken and NotificationClosed signals read or edit that table, and
 * responses go to the main queue. Failures mark the server unavailable and are logged once per
 * reason.
 */
#include "platform/linux/notifications/freedesktop_notification_center.h"

#include <gio/gio.h>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "core/log/log.h"
#include "core/text/graphemes.h"
#include "core/text/markup_escape.h"
#include "platform/linux/glib/bus_connection.h"
#include "platform/linux/glib/context_thread.h"
#include "platform/linux/glib/method_call.h"
#include "platform/linux/glib/weak_link.h"

namespace bv {

namespace {

// The server's name, object path and interface; the signal subscriptions filter on the same three.
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// Applied to every method call here, so a server that hangs yields a timeout error instead of a
// wait without end.
constexpr int kCallTimeoutMs = 5000;
// Servers that never report a notification closed must not make the table grow.
constexpr std::size_t kMaxTracked = 256;
// Shown by servers that list the default action at all.
constexpr const char* kDefaultActionLabel = "Open";
// The server keeps and shows what it is sent; no notification needs more, and
// a short text may still be long in bytes (combining marks).
constexpr std::size_t kMaxSummaryBytes = 1024;
// Both limits include the ellipsis that bounded() appends.
constexpr std::size_t kMaxBodyBytes = 8192;

// Text that fits is returned unchanged; otherwise a prefix from text::graphemePrefix, within
// maxBytes less the ellipsis's three UTF-8 bytes, gets the ellipsis appended. A 1500-byte title
// with maxBytes 1024 keeps a prefix of at most 1021 bytes.
std::string bounded(const std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  return text::graphemePrefix(text, SIZE_MAX, maxBytes - std::string_view("…").size()) + "…";
}

}  // namespace

// Held by shared_ptr: thread tasks capture it strongly, while signal callbacks and main-queue
// tasks reach it through weak references and do nothing once it is gone.
struct FreedesktopNotificationCenter::Shared {
  // What a Notify reply records under the server's id, so a later signal can be matched to the
  // request's identifier, category and user info.
  struct Tracked {
    std::string identifier;
    std::string category;
    NotificationUserInfo userInfo;
    // Empty until ActivationToken arrives for this id; only a token that comes before
    // ActionInvoked reaches the response.
    std::optional<std::string> activationToken;
  };

  Shared(MainQueue& q, FreedesktopNotificationOptions o) : queue(q), options(std::move(o)) {}

  MainQueue& queue;
  const FreedesktopNotificationOptions options;

  // Guards the fields down to lastFailure; it is held only for short copies and edits, never
  // across a bus call or a handler.
  std::mutex mutex;
  // add() copies the matching category out under the lock, so a later setCategories does not
  // change a request already queued.
  std::map<std::string, NotificationCategory, std::less<>> categories;
  // Keyed by server id; once it grows past kMaxTracked, the lowest ids are dropped first.
  std::map<std::uint32_t, Tracked> tracked;
  // Taken back before the server said which id it gave them.
  std::set<std::string, std::less<>> withdrawn;
  // A shared_ptr, so a main-queue task can copy it under the lock and call it after releasing the
  // lock, even if setResponseHandler replaces it meanwhile.
  std::shared_ptr<ResponseHandler> handler;
  // Empty until the first answer or failure; serverAvailable() reads empty as false.
  std::optional<bool> available;
  // The reason logged last; failed() compares against it.
  std::string lastFailure;

  // Only the context thread touches these.
  std::weak_ptr<Shared> self;
  // Opened by the start task; null when no session bus could be opened, and queued tasks then
  // answer without a call.
  glib::ObjectPtr<GDBusConnection> bus;
  // Undone by the destructor before the bus is closed.
  std::vector<guint> subscriptions;

  // A failure is logged once, until something else happens.
  void failed(const std::string& what) {
    {
      std::lock_guard lock(mutex);
      // Marked unavailable even when the reason repeats; only the log line is held back.
      available = false;
      if (lastFailure == what) return;
      lastFailure = what;
    }
    log::warning(log::domain::platform, "notifications are not shown: " + what + "; the app goes on without them");
  }

  // Runs on each successful reply; clearing lastFailure lets the next failure be logged even if
  // its text repeats an earlier one.
  void answered() {
    std::lock_guard lock(mutex);
    available = true;
    lastFailure.clear();
  }
};

namespace {

using Shared = FreedesktopNotificationCenter::Shared;

using Link = glib::WeakLink<Shared>;

// Why a call failed, the same for every call while the server is missing.
std::string failureText(const GError& error) {
  // Both errors mean no one owns the service name, so they map to one fixed text and failed() logs
  // them once.
  if (g_error_matches(&error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(&error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
    return "no notification server answers on the session bus";
  }
  // The server has the request and may still show it.
  if (g_error_matches(&error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
    return "the notification server did not answer in time and may still show it";
  }
  return error.message;
}

// The owner passed to callMethod comes from shared.self, set by the start task. The reply carries
// no data, so only an error is reported, at info level.
void closeNotification(Shared& shared, guint32 id) {
  glib::callMethod(
      shared.self.lock(), shared.bus.get(),
      {kService, kPath, kInterface, "CloseNotification", g_variant_new("(u)", id), nullptr, kCallTimeoutMs},
      [](Shared&, GVariant*, const GError* error) {
        // Already closed by the user or the server: nothing to take back.
        if (error) {
          log::info(log::domain::platform, std::string("a notification was not taken back (") + error->message +
                                               "); the desktop may show it until it is closed");
        }
      });
}

// The answer to Notify: the notification is tracked by the id the server gave it.
void notified(Shared& shared, Shared::Tracked tracked, GVariant* reply, const GError* error) {
  // No reply means the call failed and error is set; the request is not tracked and nothing is
  // closed.
  if (!reply) {
    shared.failed(failureText(*error));
    return;
  }
  guint32 id = 0;
  // The server's id; its later signals name the notification only by this number.
  g_variant_get(reply, "(u)", &id);
  shared.answered();
  {
    std::lock_guard lock(shared.mutex);
    // If remove() ran before this reply, the identifier is in withdrawn: it is taken out and the
    // notification closed instead of tracked. Otherwise it is tracked, and a 257th entry evicts
    // the smallest id.
    if (shared.withdrawn.erase(tracked.identifier) == 0) {
      shared.tracked[id] = std::move(tracked);
      while (shared.tracked.size() > kMaxTracked) shared.tracked.erase(shared.tracked.begin());
      return;
    }
  }
  closeNotification(shared, id);
}

// Subscriptions receive every program's notifications, so ids not in tracked are ignored;
// parameters of any other type are dropped by the check.
void onActionInvoked(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                     gpointer data) {
  auto shared = Link::owner(data);
  if (!shared || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
  guint32 id = 0;
  const gchar* key = nullptr;
  // &s borrows the key from parameters; it is copied into response before this callback returns.
  g_variant_get(parameters, "(u&s)", &id, &key);
  NotificationResponse response;
  {
    std::lock_guard lock(shared->mutex);
    // Other programs' notifications share the server's signals.
    const auto found = shared->tracked.find(id);
    if (found == shared->tracked.end()) return;
    // Everything the handler needs is copied under the lock, so the notification may close or be
    // evicted before the main queue runs the task.
    response = {key, found->second.category, found->second.userInfo, found->second.activationToken};
  }
  // The handler is read when the task runs, so the one set last is called.
  shared->queue.post([weak = std::weak_ptr(shared), response = std::move(response)] {
    auto self = weak.lock();
    if (!self) return;
    std::shared_ptr<UserNotificationCenter::ResponseHandler> handler;
    {
      std::lock_guard lock(self->mutex);
      handler = self->handler;
    }
    // No handler may have been set, and a stored std::function may still be empty.
    if (handler && *handler) (*handler)(response);
  });
}

// A token for an unknown or evicted id is dropped.
void onActivationToken(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                       gpointer data) {
  auto shared = Link::owner(data);
  if (!shared || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
  guint32 id = 0;
  const gchar* token = nullptr;
  g_variant_get(parameters, "(u&s)", &id, &token);
  std::lock_guard lock(shared->mutex);
  if (auto found = shared->tracked.find(id); found != shared->tracked.end()) found->second.activationToken = token;
}

// The close reason is read but not used: any closing stops tracking, and an unknown id erases
// nothing.
void onClosed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
              gpointer data) {
  auto shared = Link::owner(data);
  if (!shared || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
  guint32 id = 0;
  guint32 reason = 0;
  g_variant_get(parameters, "(uu)", &id, &reason);
  std::lock_guard lock(shared->mutex);
  shared->tracked.erase(id);
}

// Actions go as flat id and label pairs, the default action first, so a category with two actions
// sends six strings. Replaces-id 0 asks for a new notification, -1 leaves expiry to the server,
// urgency 1 is normal.
GVariant* notifyArguments(const FreedesktopNotificationOptions& options, const UserNotificationRequest& request,
                          const std::optional<NotificationCategory>& category) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", std::string(kDefaultNotificationAction).c_str());
  g_variant_builder_add(&actions, "s", kDefaultActionLabel);
  if (category) {
    for (const auto& action : category->actions) {
      g_variant_builder_add(&actions, "s", action.identifier.c_str());
      g_variant_builder_add(&actions, "s", action.title.c_str());
    }
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(options.desktopEntry.c_str()));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
  // Only the bound applies to the title; only the body is escaped.
  const std::string title = bounded(request.title, kMaxSummaryBytes);
  // Cut before escaping, so no entity is cut in half.
  const std::string body = text::escapedMarkup(bounded(request.body, kMaxBodyBytes), text::MarkupQuotes::kept);
  return g_variant_new("(susssasa{sv}i)", options.appName.c_str(), 0u, options.appIcon.c_str(), title.c_str(),
                       body.c_str(), &actions, &hints, -1);
}

}  // namespace

// No thread or bus exists until start().
FreedesktopNotificationCenter::FreedesktopNotificationCenter(MainQueue& queue, FreedesktopNotificationOptions options)
    : shared_(std::make_shared<Shared>(queue, std::move(options))) {}

// Posting under threadMutex_ orders tasks against start(): a task asked for during start() waits
// for the lock and lands after those that were waiting.
void FreedesktopNotificationCenter::onThread(std::function<void()> work) {
  const std::lock_guard lock(threadMutex_);
  if (thread_) {
    thread_->post(std::move(work));
  } else {
    waiting_.push_back(std::move(work));
  }
}

// The bus opener is posted before the waiting tasks, and tasks run in order, so each finds bus
// opened or null.
void FreedesktopNotificationCenter::start() {
  const std::lock_guard lock(threadMutex_);
  if (thread_) return;
  thread_ = std::make_unique<glib::ContextThread>("bv-notify");
  // The caller (the app's main thread) does not wait for the bus: what it
  // asked of the center before, and asks meanwhile, queues behind this on
  // the center's thread. Held until it has run, on the thread the
  // destructor joins.
  thread_->post([owner = shared_] {
    Shared& shared = *owner;
    // Lets closeNotification, which has only a Shared&, hand callMethod a shared owner.
    shared.self = owner;
    std::string failure;
    shared.bus = glib::openBus(shared.options.sessionBusAddress, G_BUS_TYPE_SESSION, failure);
    // Without a bus, nothing is subscribed and every later task answers its caller with a failure
    // at once.
    if (!shared.bus) {
      shared.failed("no session bus (" + failure + ")");
      return;
    }
    GDBusConnection* bus = shared.bus.get();
    const std::pair<const char*, GDBusSignalCallback> signals[] = {
        {"ActionInvoked", onActionInvoked}, {"ActivationToken", onActivationToken}, {"NotificationClosed", onClosed}};
    // Each subscription gets its own weak link, freed by Link::destroy on unsubscribe, so a signal
    // after Shared is gone finds no owner.
    for (const auto& [member, callback] : signals) {
      shared.subscriptions.push_back(g_dbus_connection_signal_subscribe(bus, kService, kInterface, member, kPath,
                                                                        nullptr, G_DBUS_SIGNAL_FLAGS_NONE, callback,
                                                                        Link::make(owner), Link::destroy));
    }
    // A probe: the four strings are not read; reply or error only sets available.
    glib::callMethod(
        owner, bus,
        {kService, kPath, kInterface, "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"), kCallTimeoutMs},
        [](Shared& center, GVariant* reply, const GError* error) {
          if (reply) {
            center.answered();
          } else {
            center.failed(failureText(*error));
          }
        });
  });
  // Empties waiting_, so no task is posted twice.
  for (auto& work : std::exchange(waiting_, {})) thread_->post(std::move(work));
}

// Blocks the caller: invoke returns once the flush has run, and since tasks run in order, every
// call queued before has been handed to the connection by then.
void FreedesktopNotificationCenter::flush() {
  start();
  thread_->invoke([shared = shared_] {
    if (shared->bus) g_dbus_connection_flush_sync(shared->bus.get(), nullptr, nullptr);
  });
}

// Subscriptions are undone and the bus is closed on the context thread, where they were made, and
// the destructor waits for it; resetting thread_ then ends the thread.
FreedesktopNotificationCenter::~FreedesktopNotificationCenter() {
  // Never started: what waited goes with it.
  if (!thread_) return;
  thread_->invoke([this] {
    if (!shared_->bus) return;
    for (const guint id : shared_->subscriptions) g_dbus_connection_signal_unsubscribe(shared_->bus.get(), id);
    shared_->subscriptions.clear();
    g_dbus_connection_close_sync(shared_->bus.get(), nullptr, nullptr);
    shared_->bus.reset();
  });
  thread_.reset();
}

// With duplicate identifiers, emplace keeps the first category and drops the rest.
void FreedesktopNotificationCenter::setCategories(std::vector<NotificationCategory> categories) {
  std::lock_guard lock(shared_->mutex);
  shared_->categories.clear();
  for (auto& category : categories) {
    auto identifier = category.identifier;
    shared_->categories.emplace(std::move(identifier), std::move(category));
  }
}

void FreedesktopNotificationCenter::requestAuthorization() {}

void FreedesktopNotificationCenter::add(UserNotificationRequest request) {
  add(std::move(request), [](const std::optional<std::string>&) {});
}

// The category is copied on the caller's thread, so a request that waits for start() still uses
// the categories set before add(); an unknown category adds no actions beyond the default.
void FreedesktopNotificationCenter::add(UserNotificationRequest request, Posted done) {
  std::optional<NotificationCategory> category;
  {
    std::lock_guard lock(shared_->mutex);
    if (auto found = shared_->categories.find(request.category); found != shared_->categories.end()) {
      category = found->second;
    }
  }
  onThread([shared = shared_, request = std::move(request), category = std::move(category), done = std::move(done)] {
    GDBusConnection* bus = shared->bus.get();
    // Runs done at once on the context thread with a fixed text.
    if (!bus) {
      done("no session bus");
      return;
    }
    glib::callMethod(shared, bus,
                     {kService, kPath, kInterface, "Notify", notifyArguments(shared->options, request, category),
                      G_VARIANT_TYPE("(u)"), kCallTimeoutMs},
                     [tracked = Shared::Tracked{request.identifier, request.category, request.userInfo, std::nullopt},
                      done](Shared& center, GVariant* reply, const GError* error) {
                       // done gets nullopt on success, else the same text that failed() logs.
                       notified(center, tracked, reply, error);
                       done(reply ? std::nullopt : std::optional<std::string>(failureText(*error)));
                     });
  });
}

// tracked is keyed by server id, so the identifier is found by a linear search. A found entry is
// untracked and closed; otherwise the identifier goes to withdrawn, up to kMaxTracked of them, for
// notified() to close once the id arrives.
void FreedesktopNotificationCenter::remove(const std::string& identifier) {
  onThread([shared = shared_, identifier] {
    if (!shared->bus) return;
    std::optional<guint32> id;
    {
      std::lock_guard lock(shared->mutex);
      for (auto it = shared->tracked.begin(); it != shared->tracked.end(); ++it) {
        if (it->second.identifier != identifier) continue;
        id = it->first;
        shared->tracked.erase(it);
        break;
      }
      // Not answered yet: closed once the server gives its id.
      if (!id && shared->withdrawn.size() < kMaxTracked) shared->withdrawn.insert(identifier);
    }
    if (id) closeNotification(*shared, *id);
  });
}

// Checks only that some program owns the service name; an error or a missing bus reports false.
void FreedesktopNotificationCenter::checkPermission(std::function<void(bool granted)> done) {
  onThread([shared = shared_, done = std::move(done)] {
    GDBusConnection* bus = shared->bus.get();
    if (!bus) {
      done(false);
      return;
    }
    glib::callMethod(shared, bus,
                     {"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                      g_variant_new("(s)", kService), G_VARIANT_TYPE("(b)"), kCallTimeoutMs},
                     [done](Shared&, GVariant* reply, const GError*) {
                       gboolean owned = FALSE;
                       if (reply) g_variant_get(reply, "(b)", &owned);
                       done(owned != FALSE);
                     });
  });
}

void FreedesktopNotificationCenter::setResponseHandler(ResponseHandler handler) {
  std::lock_guard lock(shared_->mutex);
  shared_->handler = std::make_shared<ResponseHandler>(std::move(handler));
}

// False before the first answer.
bool FreedesktopNotificationCenter::serverAvailable() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->available.value_or(false);
}

}  // namespace bv
