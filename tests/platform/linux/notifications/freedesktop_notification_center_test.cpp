/*
 * Tests the freedesktop notification center against a dbusmock notification daemon on a private
 * session bus. What the daemon received is read back through the mock's GetMethodCalls, and daemon
 * signals are faked through EmitSignal. The Notifications fixture waits for the daemon, sets the
 * categories and the response handler, and only then starts the center. Responses reach the
 * handler through a ManualMainQueue, so tests poll or drain that queue to see them. Other tests
 * run with no daemon at all, or start the center only after requests were made.
 */
#include "platform/linux/notifications/freedesktop_notification_center.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/dbus/dbus_mock.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/manual_main_queue.h"

using namespace bv;
using namespace std::chrono_literals;

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// The mock's control interface, served on the same object as the notification service.
constexpr const char* kMock = "org.freedesktop.DBus.Mock";

// Replies to control calls are not inspected, only released; callOnBus may return null.
void drop(GVariant* reply) {
  if (reply) g_variant_unref(reply);
}

// One Notify call as the server received it.
struct NotifyCall {
  std::string appName;
  std::string icon;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
  std::string desktopEntry;
  // Read from Notify's last argument as an int32.
  int timeout = 0;
};

// The mock records each argument wrapped in a variant, so the child is unboxed once before its
// string is copied. Both references are released after the copy.
std::string stringAt(GVariant* args, gsize index) {
  GVariant* boxed = g_variant_get_child_value(args, index);
  GVariant* value = g_variant_get_variant(boxed);
  std::string text = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  g_variant_unref(boxed);
  return text;
}

// Returns every Notify call the mock has recorded, or an empty list if the query fails. The
// reply's first child is the array of calls, and each call's second child holds its arguments.
std::vector<NotifyCall> notifyCalls(const std::string& address) {
  std::vector<NotifyCall> out;
  GVariant* reply = test::callOnBus(address, kService, kPath, kMock, "GetMethodCalls", g_variant_new("(s)", "Notify"));
  if (!reply) return out;
  GVariant* calls = g_variant_get_child_value(reply, 0);
  for (gsize i = 0; i < g_variant_n_children(calls); ++i) {
    GVariant* call = g_variant_get_child_value(calls, i);
    GVariant* args = g_variant_get_child_value(call, 1);
    // Notify's arguments are app name, replaces id, icon, summary, body, actions, hints and
    // timeout. Index 1, the replaces id, is not read.
    NotifyCall made{stringAt(args, 0), stringAt(args, 2), stringAt(args, 3), stringAt(args, 4), {}, {}, 0};
    GVariant* boxed = g_variant_get_child_value(args, 5);
    GVariant* actions = g_variant_get_variant(boxed);
    for (gsize a = 0; a < g_variant_n_children(actions); ++a) {
      GVariant* action = g_variant_get_child_value(actions, a);
      made.actions.emplace_back(g_variant_get_string(action, nullptr));
      g_variant_unref(action);
    }
    g_variant_unref(actions);
    g_variant_unref(boxed);
    boxed = g_variant_get_child_value(args, 6);
    GVariant* hints = g_variant_get_variant(boxed);
    const gchar* entry = nullptr;
    // When the desktop-entry hint is absent, desktopEntry stays empty. The "&s" format borrows the
    // string from hints, so it is copied before hints is released.
    if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) made.desktopEntry = entry;
    g_variant_unref(hints);
    g_variant_unref(boxed);
    boxed = g_variant_get_child_value(args, 7);
    GVariant* timeout = g_variant_get_variant(boxed);
    made.timeout = g_variant_get_int32(timeout);
    g_variant_unref(timeout);
    g_variant_unref(boxed);
    out.push_back(std::move(made));
    g_variant_unref(args);
    g_variant_unref(call);
  }
  g_variant_unref(calls);
  g_variant_unref(reply);
  return out;
}

// run.waiting has two buttons and capture.pending has one. The tests expect each button to be sent
// after the default action as an id and a label.
const std::vector<NotificationCategory> kCategories = {
    {"run.waiting", {{"open_run", "Open run", true}, {"pause_mac", "Pause this computer", false}}},
    {"capture.pending", {{"review", "Review", true}}},
};

class Notifications : public testing::Test {
 protected:
  // The ASSERT ends the test when the mock never claimed its bus name. Categories and the handler
  // are set before start.
  void SetUp() override {
    ASSERT_TRUE(daemon.ready()) << bus.log();
    center.setCategories(kCategories);
    center.setResponseHandler([this](const NotificationResponse& response) { responses.push_back(response); });
    center.start();
  }

  // Posts and waits until the server has answered with its id, which the
  // mock counts from 1.
  void postAndWait(UserNotificationRequest request, std::size_t calls) {
    center.add(std::move(request));
    // The loop waits for at least `calls` calls. The exact count is then asserted, so a post sent
    // twice fails.
    test::eventually([&] { return notifyCalls(bus.address()).size() >= calls; });
    ASSERT_EQ(notifyCalls(bus.address()).size(), calls);
  }

  // The server's signal `name` with an id and a text argument.
  void emit(const char* name, std::uint32_t id, const char* text) {
    // The arguments are interface, signal name, signature 'us' and the two values, so the center
    // sees the daemon emit name(id, text).
    drop(test::callOnBus(
        bus.address(), kService, kPath, kMock, "EmitSignal",
        g_variant_new_parsed("('org.freedesktop.Notifications', %s, 'us', [<%u>, <%s>])", name, id, text)));
  }
  void emitClosed(std::uint32_t id) {
    // The second value is the close reason; 2 means dismissed by the user in the freedesktop
    // specification.
    drop(test::callOnBus(bus.address(), kService, kPath, kMock, "EmitSignal",
                         g_variant_new_parsed("('org.freedesktop.Notifications', 'NotificationClosed', 'uu', "
                                              "[<%u>, <uint32 2>])",
                                              id)));
  }

  // The bus is declared first, so it exists before the daemon and the center that use its address.
  // Members are destroyed in reverse, so the center goes before the daemon and the bus.
  test::DBusTestBus bus;
  test::DBusMockService daemon{bus, kService, test::DBusMockService::templateArguments("notification_daemon")};
  // Responses are only delivered when this queue is run by the test.
  ManualMainQueue queue;
  FreedesktopNotificationCenter center{queue, {.sessionBusAddress = bus.address()}};
  std::vector<NotificationResponse> responses;
};

}  // namespace

TEST_F(Notifications, NotifyCarriesTheCategoryActionsAndAnEscapedBody) {
  // The body holds markup characters and a non-ASCII dot. The expected body shows <, > and &
  // escaped while the quotes and the dot pass through. The summary is sent as given.
  postAndWait({"id-1", "run.waiting", "Brivanta needs input", "<a href=\"x\">Q&A</a> \u00B7 Acme", {{"runId", "r1"}}},
              1);
  postAndWait({"id-2", "cobrivant.notify", "A <title>", "plain", {}}, 2);

  const auto calls = notifyCalls(bus.address());
  EXPECT_EQ(calls[0].appName, "Brivanta");
  EXPECT_EQ(calls[0].icon, "");
  EXPECT_EQ(calls[0].desktopEntry, "com.brivanta.mac");
  // A timeout of -1 leaves the duration to the server, per the specification.
  EXPECT_EQ(calls[0].timeout, -1);
  EXPECT_EQ(calls[0].summary, "Brivanta needs input");
  EXPECT_EQ(calls[0].body, "&lt;a href=\"x\"&gt;Q&amp;A&lt;/a&gt; \u00B7 Acme");
  EXPECT_EQ(calls[0].actions,
            (std::vector<std::string>{"default", "Open", "open_run", "Open run", "pause_mac", "Pause this computer"}));
  // A category without buttons (or an unknown one) keeps only the default action.
  EXPECT_EQ(calls[1].actions, (std::vector<std::string>{"default", "Open"}));
  EXPECT_EQ(calls[1].summary, "A <title>");
}

// Few characters may still be many bytes; the desktop gets a bounded text.
TEST_F(Notifications, TitleAndBodyAreBoundedInBytes) {
  // Each of 80 groups is one 'a' plus 5000 two-byte combining accents, 10001 bytes. That is
  // 800,080 bytes for only 80 visible characters.
  std::string heavy;
  for (int i = 0; i < 80; ++i) {
    heavy += "a";
    for (int m = 0; m < 5000; ++m) heavy += "\xcc\x81";
  }
  // The body adds "<b>", so escaping applies to text that was already cut.
  postAndWait({"id-1", "cobrivant.notify", heavy, heavy + "<b>", {}}, 1);
  const auto calls = notifyCalls(bus.address());
  EXPECT_LE(calls[0].summary.size(), 1024u);
  // Escaping can turn one byte into up to five ("&amp;"), hence the factor over the 8192-byte cut.
  EXPECT_LE(calls[0].body.size(), 8192u * 5);  // escaping may lengthen what was cut
  // A trailing ellipsis marks a cut text.
  EXPECT_TRUE(calls[0].summary.ends_with("\u2026"));
  EXPECT_TRUE(calls[0].body.ends_with("\u2026"));
}

TEST_F(Notifications, AnAnswerComesBackOnTheMainQueueWithItsNotificationsCategoryAndUserInfo) {
  postAndWait({"id-1", "capture.pending", "Capture waiting for review", "x", {{"kind", "capture"}}}, 1);
  postAndWait({"id-2", "run.waiting", "Brivanta needs input", "y", {{"runId", "r1"}, {"slug", "acme"}}}, 2);

  // The activation token arrives before the action for id 2 and is attached to that response. The
  // response for id 1 has no token and carries nullopt.
  emit("ActivationToken", 2, "token-123");
  emit("ActionInvoked", 2, "pause_mac");
  emit("ActionInvoked", 1, "default");
  // Responses reach the handler only when the main queue runs, hence the queue-taking form of
  // eventually.
  ASSERT_TRUE(test::eventually(queue, [&] { return responses.size() >= 2; }));
  // The mock gives ids from 1 in post order, so id 2 is the run.waiting post. Responses follow
  // signal order.
  EXPECT_EQ(responses[0],
            (NotificationResponse{
                "pause_mac", "run.waiting", {{"runId", "r1"}, {"slug", "acme"}}, std::string("token-123")}));
  EXPECT_EQ(responses[1], (NotificationResponse{"default", "capture.pending", {{"kind", "capture"}}, std::nullopt}));
  EXPECT_TRUE(center.serverAvailable());
}

TEST_F(Notifications, AnswersToOtherProgramsOrClosedNotificationsAreIgnored) {
  postAndWait({"id-1", "run.ready", "This computer is ready", "x", {}}, 1);
  postAndWait({"id-2", "run.ready", "This computer is ready", "y", {{"workspaceSlug", "acme"}}}, 2);

  // Id 77 was never given to this center.
  emit("ActionInvoked", 77, "open");  // not ours
  emitClosed(1);
  emit("ActionInvoked", 1, "open");  // closed before
  // The center handles signals in order, so once this answer is seen, the three before it were
  // already processed.
  emit("ActionInvoked", 2, "open");  // the marker that the others were handled
  ASSERT_TRUE(test::eventually(queue, [&] { return !responses.empty(); }));
  // The sleep gives any stray response time to be queued, and drain runs it, so the size check
  // would catch it.
  std::this_thread::sleep_for(100ms);  // on purpose: no second response comes
  queue.drain();
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].userInfo, (NotificationUserInfo{{"workspaceSlug", "acme"}}));
}

// With no daemon on the bus, a permission request and two posts must produce exactly one warning.
TEST(NotificationsWithoutServer, NothingIsShownAndOneLineSaysSo) {
  test::DBusTestBus bus;
  ManualMainQueue queue;
  test::CapturedLog logged;
  FreedesktopNotificationCenter center(queue, {.sessionBusAddress = bus.address()});
  center.start();
  center.requestAuthorization();
  center.add({"id-1", "run.ready", "This computer is ready", "x", {}});
  center.add({"id-2", "run.ready", "This computer is ready", "x", {}});
  ASSERT_TRUE(test::eventually([&] { return !logged.records().empty(); }));
  std::this_thread::sleep_for(200ms);  // on purpose: the second request logs no second line
  EXPECT_FALSE(center.serverAvailable());
  const auto records = logged.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, log::Level::warning);
  EXPECT_EQ(records[0].domain, log::domain::platform);
  EXPECT_EQ(records[0].message.find("notifications are not shown: no notification server answers"), 0u)
      << records[0].message;
}

namespace {

// Waits for a completion that another thread reports.
template <class T>
std::optional<T> awaited(const std::function<void(std::function<void(T)>)>& start) {
  // Returns nullopt when the callback has not run within 10 seconds. With T an optional itself,
  // "never called" stays apart from "called with nothing".
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<T> answer;
  start([&](T value) {
    std::lock_guard lock(mutex);
    answer = std::move(value);
    changed.notify_all();
  });
  std::unique_lock lock(mutex);
  // The predicate covers a callback that ran before the wait began, as well as spurious wakeups.
  changed.wait_for(lock, 10s, [&] { return answer.has_value(); });
  return answer;
}

}  // namespace

TEST_F(Notifications, APostReportsThatItWasTakenAndAServerMeansPermission) {
  // Permission is granted because a server answers.
  const auto granted = awaited<bool>([&](auto done) { center.checkPermission(done); });
  EXPECT_EQ(granted, true);
  const auto failure = awaited<std::optional<std::string>>([&](auto done) {
    center.add({"id-1", "cobrivant.notify", "Title", "Body", {}}, done);
  });
  ASSERT_TRUE(failure.has_value());
  // The outer optional says the completion ran; the inner nullopt says the post reported no
  // failure.
  EXPECT_EQ(*failure, std::nullopt);
  EXPECT_EQ(notifyCalls(bus.address()).size(), 1u);
}

TEST(NotificationsWithoutServer, APostFailsAndPermissionIsDenied) {
  test::DBusTestBus bus;
  ManualMainQueue queue;
  test::CapturedLog logged;
  FreedesktopNotificationCenter center(queue, {.sessionBusAddress = bus.address()});
  center.start();
  EXPECT_EQ(awaited<bool>([&](auto done) { center.checkPermission(done); }), false);
  const auto failure = awaited<std::optional<std::string>>([&](auto done) {
    center.add({"id-1", "cobrivant.notify", "Title", "Body", {}}, done);
  });
  ASSERT_TRUE(failure.has_value());
  // Without a server the post completes with this failure text instead of nothing.
  EXPECT_EQ(*failure, std::optional<std::string>("no notification server answers on the session bus"));
}

namespace {

// The ids CloseNotification was called with.
std::vector<std::uint32_t> closeCalls(const std::string& address) {
  // Returns the ids passed to CloseNotification, in call order; the list is empty if the query
  // fails.
  std::vector<std::uint32_t> out;
  GVariant* reply =
      test::callOnBus(address, kService, kPath, kMock, "GetMethodCalls", g_variant_new("(s)", "CloseNotification"));
  if (!reply) return out;
  GVariant* calls = g_variant_get_child_value(reply, 0);
  for (gsize i = 0; i < g_variant_n_children(calls); ++i) {
    GVariant* call = g_variant_get_child_value(calls, i);
    GVariant* args = g_variant_get_child_value(call, 1);
    GVariant* boxed = g_variant_get_child_value(args, 0);
    GVariant* id = g_variant_get_variant(boxed);
    // The mock keeps the number in its own integer type.
    if (g_variant_is_of_type(id, G_VARIANT_TYPE_UINT32)) out.push_back(g_variant_get_uint32(id));
    if (g_variant_is_of_type(id, G_VARIANT_TYPE_INT32))
      out.push_back(static_cast<std::uint32_t>(g_variant_get_int32(id)));
    if (g_variant_is_of_type(id, G_VARIANT_TYPE_INT64))
      out.push_back(static_cast<std::uint32_t>(g_variant_get_int64(id)));
    if (g_variant_is_of_type(id, G_VARIANT_TYPE_UINT64))
      out.push_back(static_cast<std::uint32_t>(g_variant_get_uint64(id)));
    // References are released in the reverse order they were taken.
    for (GVariant* v : {id, boxed, args, call}) g_variant_unref(v);
  }
  g_variant_unref(calls);
  g_variant_unref(reply);
  return out;
}

}  // namespace

// A notification taken back is closed on the server, also one taken back
// before the server said which id it gave it; one never posted closes nothing.
TEST_F(Notifications, ANotificationTakenBackIsClosedOnTheServer) {
  postAndWait({"capture-a", "capture.pending", "Capture waiting for review", "x", {}}, 1);
  // Here the id is already known from postAndWait, so the close is for id 1.
  center.remove("capture-a");
  ASSERT_TRUE(test::eventually([&] { return closeCalls(bus.address()).size() == 1; }));
  EXPECT_EQ(closeCalls(bus.address()), std::vector<std::uint32_t>{1});

  center.add({"capture-b", "capture.pending", "Capture waiting for review", "y", {}});
  // The remove comes right after the add, possibly before Notify returned id 2. It still closes id
  // 2, and removing an id never posted adds no close.
  center.remove("capture-b");
  center.remove("never-posted");
  ASSERT_TRUE(test::eventually([&] { return closeCalls(bus.address()).size() == 2; }));
  EXPECT_EQ(closeCalls(bus.address()), (std::vector<std::uint32_t>{1, 2}));
}

// The app starts the center after its window's first frame (or flushes it
// when quitting before): what it asked for before goes out then, in order
// and once.
TEST(NotificationsStartedLater, WhatWasAskedBeforeTheStartReachesTheServerOnceItStarts) {
  test::DBusTestBus bus;
  test::DBusMockService daemon{bus, kService, test::DBusMockService::templateArguments("notification_daemon")};
  ASSERT_TRUE(daemon.ready()) << bus.log();
  ManualMainQueue queue;
  FreedesktopNotificationCenter center(queue, {.sessionBusAddress = bus.address()});
  center.setCategories(kCategories);
  std::mutex mutex;
  std::optional<std::optional<std::string>> posted;
  // Two posts and a remove are all made before start, while the center is not yet running.
  center.add({"early-1", "capture.pending", "Capture waiting for review", "x", {}});
  center.add({"early-2", "run.waiting", "Brivanta needs input", "y", {}},
             [&](const std::optional<std::string>& failure) {
               const std::lock_guard lock(mutex);
               posted = failure;
             });
  center.remove("early-1");
  // Nothing reaches the daemon before the center runs.
  EXPECT_TRUE(notifyCalls(bus.address()).empty());

  // Quitting flushes it, which starts one that waited.
  center.flush();
  // Starting after the flush must not send anything a second time; exactly two Notify calls are
  // expected.
  center.start();
  // Waiting for the close also waits for both posts, since early-1 is closed only after its Notify
  // returned its id.
  ASSERT_TRUE(test::eventually([&] { return closeCalls(bus.address()).size() == 1; }));
  const auto calls = notifyCalls(bus.address());
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].summary, "Capture waiting for review");
  EXPECT_EQ(calls[1].actions,
            (std::vector<std::string>{"default", "Open", "open_run", "Open run", "pause_mac", "Pause this computer"}));
  // early-1 was given id 1 and is closed with it, in the order the requests were made.
  EXPECT_EQ(closeCalls(bus.address()), std::vector<std::uint32_t>{1});
  // The completion runs on another thread, so posted is read under the mutex.
  ASSERT_TRUE(test::eventually([&] {
    const std::lock_guard lock(mutex);
    return posted.has_value();
  }));
  const std::lock_guard lock(mutex);
  EXPECT_EQ(*posted, std::nullopt);
}
