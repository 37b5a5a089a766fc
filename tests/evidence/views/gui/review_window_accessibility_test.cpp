// The review window as a screen reader sees it: GTK's accessibility bridge
// on an accessibility bus of the test's own, listened to and read over
// AT-SPI (object by object and as the bridge's whole cache) from another
// thread while the window's content is rebuilt (another item presented,
// the list of files changed, the weekly reviews loading, failing and
// loading again, rows that come to ask which reading they mean and stop
// asking) and while the window is freed and another opens. Any toolkit
// warning or critical fails the test (the GUI tests' log writer).
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

#include "computeruse/gui/accessibility_session.h"
#include "evidence/evidence_fakes.h"
#include "evidence/local_evidence_center.h"
#include "evidence/views/evidence_review_window.h"
#include "platform/linux/atspi/atspi_accessibility_service.h"
#include "platform/linux/atspi/atspi_reading.h"
#include "platform/linux/glib/glib_main_queue.h"
#include "support/gtk/main_loop.h"

namespace bv::test {
namespace {

// `asking` rows first read two ways ("1,500": one and a half, or fifteen
// hundred) and ask which reading is meant.
LocalEvidenceItem itemNamed(const std::string& name, int rows, int asking = 0) {
  std::vector<EvidenceField> fields;
  for (int i = 0; i < rows; ++i) {
    fields.push_back({"Metric " + std::to_string(i), i < asking ? "1,500" : std::to_string(100 + i), "count",
                      "2026-03-01T09:15:00Z"});
  }
  return LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, name, std::move(fields));
}

// Reads every element under `element` as a screen reader walking it does,
// keeping each one, so that the next walk asks the ones it kept again.
void walk(AccessibleElement& element, std::vector<std::shared_ptr<AccessibleElement>>& seen, int depth = 0) {
  (void)element.role();
  (void)element.title();
  (void)element.label();
  (void)element.value();
  (void)element.enabled();
  (void)element.frame();
  (void)element.actions();
  if (depth > 40) return;
  const std::int64_t count = element.childCount();
  for (std::int64_t i = 0; i < count; ++i) {
    if (auto child = element.childAt(i)) {
      seen.push_back(child);
      walk(*child, seen, depth + 1);
    }
  }
}

// Asks the registry to pass on every object and window event of every
// application to `bus`, as a screen reader does when it starts.
bool listenToObjectEvents(GDBusConnection* bus, std::string& failure) {
  for (const char* event : {"object:", "window:"}) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                                                  "org.a11y.atspi.Registry", "RegisterEvent",
                                                  g_variant_new("(s@ass)", event, g_variant_new_strv(nullptr, 0), ""),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &error);
    if (!reply) {
      failure = error ? error->message : "no answer";
      g_clear_error(&error);
      return false;
    }
    g_variant_unref(reply);
  }
  return true;
}

// Asks this process's bridge for its whole cache of objects, as Orca does
// at start: the bridge then keeps that cache up to date through every
// rebuild. The number of objects it gave; -1 when none answered.
int readWholeCache(GDBusConnection* bus) {
  GVariant* apps = g_dbus_connection_call_sync(
      bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible", "GetChildren",
      nullptr, G_VARIANT_TYPE("(a(so))"), G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
  if (!apps) return -1;
  int objects = -1;
  GVariantIter* iter = nullptr;
  g_variant_get(apps, "(a(so))", &iter);
  const char* name = nullptr;
  const char* path = nullptr;
  while (g_variant_iter_loop(iter, "(&s&o)", &name, &path)) {
    GVariant* pid = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
    if (!pid) continue;
    guint32 id = 0;
    g_variant_get(pid, "(u)", &id);
    g_variant_unref(pid);
    if (static_cast<pid_t>(id) != ::getpid()) continue;
    GVariant* items =
        g_dbus_connection_call_sync(bus, name, "/org/a11y/atspi/cache", "org.a11y.atspi.Cache", "GetItems", nullptr,
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
    if (!items) continue;
    GVariant* list = g_variant_get_child_value(items, 0);
    objects = static_cast<int>(g_variant_n_children(list));
    g_variant_unref(list);
    g_variant_unref(items);
  }
  g_variant_iter_free(iter);
  g_variant_unref(apps);
  return objects;
}

// The value fields of the rows shown in `widget`, in order.
void valueEntries(Gtk::Widget& widget, std::vector<Gtk::Entry*>& found) {
  if (auto* entry = dynamic_cast<Gtk::Entry*>(&widget); entry && entry->get_placeholder_text() == "Value") {
    found.push_back(entry);
  }
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
    for (Gtk::Widget* child : container->get_children()) valueEntries(*child, found);
  }
}

// What a screen reader asks of a text: where its first character sits and
// where a range of it does, in screen coordinates, for every object of this
// process that has text (hidden ones too: the bridge lists them).
void askWhereTextSits(GDBusConnection* bus) {
  GVariant* apps = g_dbus_connection_call_sync(
      bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible", "GetChildren",
      nullptr, G_VARIANT_TYPE("(a(so))"), G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
  if (!apps) return;
  GVariantIter* iter = nullptr;
  g_variant_get(apps, "(a(so))", &iter);
  const char* name = nullptr;
  const char* path = nullptr;
  while (g_variant_iter_loop(iter, "(&s&o)", &name, &path)) {
    GVariant* items =
        g_dbus_connection_call_sync(bus, name, "/org/a11y/atspi/cache", "org.a11y.atspi.Cache", "GetItems", nullptr,
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
    if (!items) continue;
    GVariant* list = g_variant_get_child_value(items, 0);
    for (gsize i = 0; i < g_variant_n_children(list); ++i) {
      GVariant* item = g_variant_get_child_value(list, i);
      GVariant* reference = g_variant_get_child_value(item, 0);
      const char* objectPath = nullptr;
      g_variant_get_child(reference, 1, "&o", &objectPath);
      bool hasText = false;
      for (gsize field = 0; field < g_variant_n_children(item) && !hasText; ++field) {
        GVariant* value = g_variant_get_child_value(item, field);
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
          const gchar** names = g_variant_get_strv(value, nullptr);
          for (const gchar** n = names; n && *n; ++n) hasText = hasText || g_str_equal(*n, "org.a11y.atspi.Text");
          g_free(names);
        }
        g_variant_unref(value);
      }
      if (hasText) {
        for (const auto& [method, arguments] : {std::pair{"GetCharacterExtents", g_variant_new("(iu)", 0, 0u)},
                                                std::pair{"GetRangeExtents", g_variant_new("(iiu)", 0, 1, 0u)}}) {
          GVariant* reply = g_dbus_connection_call_sync(bus, name, objectPath, "org.a11y.atspi.Text", method, arguments,
                                                        nullptr, G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
          if (reply) g_variant_unref(reply);
        }
      }
      g_variant_unref(reference);
      g_variant_unref(item);
    }
    g_variant_unref(list);
    g_variant_unref(items);
  }
  g_variant_iter_free(iter);
  g_variant_unref(apps);
}

// A screen reader of its own connection: it starts as Orca does (listens to
// every event, reads the bridge's whole cache, walks the window, asks where
// text sits) on a thread of its own while this one runs the main loop that
// answers it, and stays connected until it is dropped.
class ScreenReader {
 public:
  // Connects and reads; false when the bus could not be reached.
  ::testing::AssertionResult start() {
    std::atomic<bool> done = false;
    std::string failure;
    std::jthread reading([&] {
      bus_ = AtspiReading::connect(std::stop_token(), failure);
      if (bus_ && listenToObjectEvents(bus_.get(), failure)) read();
      done = true;
    });
    auto ran = runMainLoopUntil([&] { return done.load(); }, "the screen reader reads the window");
    if (!ran) return ran;
    if (!bus_ || !failure.empty()) return ::testing::AssertionFailure() << "no accessibility bus: " << failure;
    return ::testing::AssertionSuccess();
  }
  // Reads everything again, as it does after the events of a change.
  ::testing::AssertionResult readAgain() {
    std::atomic<bool> done = false;
    std::jthread reading([&] {
      read();
      done = true;
    });
    return runMainLoopUntil([&] { return done.load(); }, "the screen reader reads the window again");
  }
  int cached() const { return cached_; }
  // Quits: its connection closes, and the bridge hears it has gone.
  void quit() {
    if (bus_) g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
    bus_.reset();
  }

 private:
  void read() {
    cached_ = readWholeCache(bus_.get());
    AtspiAccessibilityService service(AtspiReading::Limits{std::chrono::seconds(30), std::chrono::seconds(300)});
    std::stop_source never;
    if (auto app = service.application(static_cast<std::int32_t>(::getpid()), never.get_token())) {
      if (auto top = app->firstWindow()) {
        std::vector<std::shared_ptr<AccessibleElement>> seen;
        walk(*top, seen);
      }
    }
    askWhereTextSits(bus_.get());
  }

  glib::ObjectPtr<GDBusConnection> bus_;
  std::atomic<int> cached_ = -1;
};

class ReviewWindowAccessibility : public testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = accessibilityUnavailableReason();
    if (!missing.empty()) GTEST_FAIL() << missing;
    // GTK loads its accessibility bridge at start when the bus is on.
    session = std::make_unique<AccessibilitySession>();
    session->setEnabled(true);
    for (const auto& [name, value] : session->environment()) ::setenv(name.c_str(), value.c_str(), 1);
    int argc = 0;
    char** argv = nullptr;
    ASSERT_TRUE(gtk_init_check(&argc, &argv));
    Gtk::Main::init_gtkmm_internals();
  }

  std::unique_ptr<AccessibilitySession> session;
};

// Walked after each of several rebuilds, and during them, the window's
// accessible objects stay valid: nothing the toolkit or its bridge says
// comes out as a warning or critical, and every walk finds the window.
TEST_F(ReviewWindowAccessibility, StaysValidAcrossRebuildsWhileWalked) {
  GLibMainQueue queue;
  Defaults defaults(session->gui().scratch() / "defaults.json", &queue);
  auto center = LocalEvidenceCenter::create(queue, defaults, nullptr);
  auto runner = std::make_shared<FakeEvidenceRunner>();
  center->setRunner(runner);
  GtkEvidenceReviewWindow* window = nullptr;
  center->setWindowFactory([&](LocalEvidenceCenter& c) {
    auto made = std::make_unique<GtkEvidenceReviewWindow>(c);
    window = made.get();
    return made;
  });
  center->setWaitingRunsAvailable(true);
  ASSERT_TRUE(runMainLoopUntil([&] { return center->waitingRunsState().get() == WaitingRunsState::loaded; },
                               "the empty list of weekly reviews loads"));
  center->enqueue(itemNamed("first.csv", 4, 1));
  ASSERT_TRUE(runMainLoopUntil([&] { return window && window->get_mapped() && window->editor(); }, "the window shows"));
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the window is drawn"));

  AtspiAccessibilityService service(AtspiReading::Limits{std::chrono::seconds(30), std::chrono::seconds(300)});
  std::atomic<int> walks = 0;
  std::atomic<int> missed = 0;
  // Off while the window is closed and freed between two rounds.
  std::atomic<bool> windowShown = true;
  std::atomic<bool> listening = false;
  std::atomic<int> events = 0;
  std::atomic<int> cached = -1;
  std::jthread reader([&](std::stop_token stop) {
    // A screen reader listens as well as reads: with a listener on the
    // registry, the bridge sends the events of every change the rebuilds
    // make, and reads the objects they name while they go.
    std::string failure;
    const auto listener = AtspiReading::connect(stop, failure);
    GMainContext* heard = g_main_context_new();
    g_main_context_push_thread_default(heard);
    guint subscription = 0;
    if (listener) {
      subscription = g_dbus_connection_signal_subscribe(
          listener.get(), nullptr, "org.a11y.atspi.Event.Object", nullptr, nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
          [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, gpointer count) {
            ++*static_cast<std::atomic<int>*>(count);
          },
          &events, nullptr);
      listening = listenToObjectEvents(listener.get(), failure);
    }
    if (!listening) ADD_FAILURE() << "no listener on the accessibility bus: " << failure;
    std::vector<std::shared_ptr<AccessibleElement>> kept;
    while (!stop.stop_requested()) {
      while (g_main_context_iteration(heard, FALSE)) {
      }
      // What the last walk found is asked again first: those of it the
      // rebuild took away are gone by now.
      for (const auto& element : kept) {
        (void)element->role();
        (void)element->childCount();
      }
      kept.clear();
      if (listener) cached = readWholeCache(listener.get());
      // Whether this walk must find a window, as it starts.
      const bool expected = windowShown;
      auto app = service.application(static_cast<std::int32_t>(::getpid()), stop);
      auto top = app ? app->firstWindow() : nullptr;
      if (!top) {
        // A walk the stop cut short found nothing by design.
        if (!stop.stop_requested() && expected) ++missed;
      } else {
        walk(*top, kept);
      }
      ++walks;
    }
    if (subscription != 0) g_dbus_connection_signal_unsubscribe(listener.get(), subscription);
    g_main_context_pop_thread_default(heard);
    g_main_context_unref(heard);
  });

  const auto walkedTwiceMore = [&](int walked) {
    return runMainLoopUntil([&] { return walks.load() >= walked + 2; }, "the window is walked twice more");
  };
  // The weekly reviews the server lists next (`count` of them), or a failure.
  const auto serverLists = [&](int count, bool fails) {
    std::lock_guard lock(runner->mutex);
    runner->targets.clear();
    for (int i = 0; i < count; ++i) {
      runner->targets.push_back({"run-" + std::to_string(i), "request-" + std::to_string(i),
                                 "Weekly review " + std::to_string(i), "Acme", CapturePurpose::weeklyReviewMetrics});
    }
    runner->targetsFail = fails;
  };
  const auto listLoads = [&](WaitingRunsState expected) {
    center->reloadWaitingRuns();
    return runMainLoopUntil([&] { return center->waitingRunsState().get() == expected; }, "the list's load ends");
  };

  // The bridge hears of the listener before the first rebuild.
  ASSERT_TRUE(walkedTwiceMore(0));
  ASSERT_TRUE(listening.load());

  constexpr int kRebuilds = 3;
  for (int round = 0; round < kRebuilds; ++round) {
    SCOPED_TRACE(round);
    int walked = walks.load();
    // Another item in the editor, its rows more or fewer, one of them asking
    // every other round; and the list of files under it redrawn.
    center->enqueue(itemNamed("next-" + std::to_string(round) + ".csv", 2 + round % 3, round % 2));
    const auto entry = center->handIn(FileOutcome::Source::file, "broken-" + std::to_string(round) + ".csv",
                                      FileOutcome::State::reading);
    center->outcomeFailed(entry, "Couldn't read it");
    window->discardButton()->clicked();
    ASSERT_TRUE(walkedTwiceMore(walked));

    // Rows typed into: each asks which reading it means, then no longer.
    for (const char* typed : {"1,500", "12", "", "2,250"}) {
      walked = walks.load();
      std::vector<Gtk::Entry*> values;
      valueEntries(*window, values);
      ASSERT_FALSE(values.empty());
      for (Gtk::Entry* value : values) value->set_text(typed);
      ASSERT_TRUE(walkedTwiceMore(walked));
    }

    // The weekly reviews: listed, more of them, failed, listed again.
    walked = walks.load();
    serverLists(1 + round % 3, false);
    ASSERT_TRUE(listLoads(WaitingRunsState::loaded));
    ASSERT_TRUE(walkedTwiceMore(walked));
    walked = walks.load();
    serverLists(0, true);
    ASSERT_TRUE(listLoads(WaitingRunsState::failed));
    ASSERT_TRUE(walkedTwiceMore(walked));
    walked = walks.load();
    serverLists(3 - round % 3, false);
    ASSERT_TRUE(listLoads(WaitingRunsState::loaded));
    ASSERT_TRUE(walkedTwiceMore(walked));
    center->dismissFinishedOutcomes();

    // Nothing left: the window closes and is freed while the walker still
    // holds what it found in it; the next item opens a new one.
    walked = walks.load();
    windowShown = false;
    window->discardButton()->clicked();
    window = nullptr;
    ASSERT_TRUE(walkedTwiceMore(walked));
    walked = walks.load();
    center->enqueue(itemNamed("again-" + std::to_string(round) + ".csv", 3, 2));
    ASSERT_TRUE(
        runMainLoopUntil([&] { return window && window->get_mapped() && window->editor(); }, "a new window shows"));
    ASSERT_TRUE(runMainLoopUntilPainted(*window, "the new window is drawn"));
    windowShown = true;
    ASSERT_TRUE(walkedTwiceMore(walks.load()));
  }
  reader.request_stop();
  ASSERT_TRUE(runMainLoopUntil([&] { return walks.load() > 0; }, "the last walk ends"));
  // The reader's calls are answered on this thread: it runs until the reader ends.
  std::atomic<bool> joined = false;
  std::thread joiner([&] {
    reader.join();
    joined = true;
  });
  ASSERT_TRUE(runMainLoopUntil([&] { return joined.load(); }, "the reader ends"));
  joiner.join();
  EXPECT_EQ(missed.load(), 0) << "every walk found the window";
  EXPECT_GT(events.load(), 0) << "the rebuilds were told to the listener";
  EXPECT_GT(cached.load(), 0) << "the bridge gave its cache";
  drainMainLoop();
}

// One screen reader reads the window; then its rows are made again (another
// item, other weekly reviews in the picker, more files listed, a row that
// comes to ask which reading it means); a second screen reader that starts
// only then reads it all, and the first reads it again: the toolkit says
// nothing (any critical fails the test).
TEST_F(ReviewWindowAccessibility, AScreenReaderThatStartsAfterTheRowsChangeReadsThemCleanly) {
  GLibMainQueue queue;
  Defaults defaults(session->gui().scratch() / "defaults.json", &queue);
  auto center = LocalEvidenceCenter::create(queue, defaults, nullptr);
  auto runner = std::make_shared<FakeEvidenceRunner>();
  center->setRunner(runner);
  GtkEvidenceReviewWindow* window = nullptr;
  center->setWindowFactory([&](LocalEvidenceCenter& c) {
    auto made = std::make_unique<GtkEvidenceReviewWindow>(c);
    window = made.get();
    return made;
  });
  const auto serverLists = [&](int count) {
    std::lock_guard lock(runner->mutex);
    runner->targets.clear();
    for (int i = 0; i < count; ++i) {
      runner->targets.push_back({"run-" + std::to_string(i), "request-" + std::to_string(i),
                                 "Weekly review " + std::to_string(i), "Acme", CapturePurpose::weeklyReviewMetrics});
    }
  };
  serverLists(2);
  center->setWaitingRunsAvailable(true);
  ASSERT_TRUE(runMainLoopUntil([&] { return center->waitingRunsState().get() == WaitingRunsState::loaded; },
                               "the weekly reviews load"));
  center->enqueue(itemNamed("first.csv", 3));
  center->enqueue(itemNamed("second.csv", 4, 1));
  center->enqueue(itemNamed("third.csv", 2));
  const auto entry = center->handIn(FileOutcome::Source::file, "first.csv", FileOutcome::State::reading);
  ASSERT_TRUE(runMainLoopUntil([&] { return window && window->get_mapped() && window->editor(); }, "the window shows"));
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the window is drawn"));

  ScreenReader first;
  ASSERT_TRUE(first.start());
  EXPECT_GT(first.cached(), 0);

  // The rows made again.
  serverLists(3);
  center->reloadWaitingRuns();
  ASSERT_TRUE(runMainLoopUntil(
      [&] {
        return center->waitingRunsState().get() == WaitingRunsState::loaded && center->targets().get().size() == 3;
      },
      "the new weekly reviews are listed"));
  center->outcomeFailed(entry, "Couldn't read it");
  center->handIn(FileOutcome::Source::file, "third.csv", FileOutcome::State::waiting);
  window->discardButton()->clicked();
  ASSERT_TRUE(runMainLoopUntil([&] { return window->editor() && window->editor()->rows().size() == 4; },
                               "the next item shows"));
  std::vector<Gtk::Entry*> values;
  valueEntries(*window, values);
  ASSERT_EQ(values.size(), 4u);
  values.front()->set_text("2,250");
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the new rows are drawn"));

  ScreenReader second;
  ASSERT_TRUE(second.start());
  EXPECT_GT(second.cached(), 0);
  ASSERT_TRUE(first.readAgain());

  // Both quit; fewer weekly reviews are listed to pick from, and a third
  // starts alone.
  first.quit();
  second.quit();
  serverLists(1);
  center->reloadWaitingRuns();
  ASSERT_TRUE(runMainLoopUntil([&] { return center->targets().get().size() == 1; }, "one weekly review is listed"));
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the picker is drawn"));
  ScreenReader third;
  ASSERT_TRUE(third.start());
  EXPECT_GT(third.cached(), 0);

  // It quits too; the next item has fewer rows, and a fourth starts alone.
  third.quit();
  window->discardButton()->clicked();
  ASSERT_TRUE(runMainLoopUntil([&] { return window->editor() && window->editor()->rows().size() == 2; },
                               "the next item shows"));
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the rows are drawn"));
  ScreenReader fourth;
  ASSERT_TRUE(fourth.start());
  EXPECT_GT(fourth.cached(), 0);
  drainMainLoop();
}

}  // namespace
}  // namespace bv::test
