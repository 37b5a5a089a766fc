// The review window and the quick capture panel on a display of the test's
// own: a drawn PDF reviewed and confirmed into a submission at the reference
// server, and the panel opened by its global shortcut and by a button, saving
// to the outbox. Each screen is photographed for a person to look at.
#include <gtest/gtest.h>
#include <gtkmm.h>
// After gtkmm: Xlib defines names gtkmm uses.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "api/identity/in_memory_key_store.h"
#include "core/concurrency/cancelled.h"
#include "core/json/codec.h"
#include "e2e/scripted_inputs.h"
#include "e2e/scripted_pairing.h"
#include "evidence/drawn_fixtures.h"
#include "evidence/evidence_file_reading.h"
#include "evidence/local_file_error.h"
#include "evidence/local_file_intake.h"
#include "evidence/readers/pixbuf_image.h"
#include "evidence/runner_evidence_runner.h"
#include "evidence/views/evidence_review_window.h"
#include "evidence/views/screen_target_picker_window.h"
#include "platform/linux/curl/curl_http_transport.h"
#include "platform/linux/glib/glib_main_queue.h"
#include "platform/linux/x11/x11_global_hot_key.h"
#include "platform/linux/x11/x11_screen_capture.h"
#include "quickcapture/no_global_hot_key.h"
#include "quickcapture/views/quick_capture_panel_window.h"
#include "runner/runner_controller.h"
#include "support/gtk/main_loop.h"
#include "support/gui/gui_session.h"
#include "support/reference_server.h"

namespace bv::test {
namespace {

EvidenceReaderProgram testReader(metric_number::DecimalMark mark = metric_number::DecimalMark::period) {
  return EvidenceReaderProgram{BV_EVIDENCE_READER_PATH, {}, mark};
}

// The widgets of type W under `root`, in tree order.
template <class W>
void collect(Gtk::Widget& root, std::vector<W*>& out) {
  if (auto* w = dynamic_cast<W*>(&root)) out.push_back(w);
  if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
    for (Gtk::Widget* child : container->get_children()) collect(*child, out);
  }
}
template <class W>
std::vector<W*> descendants(Gtk::Widget& root) {
  std::vector<W*> out;
  collect(root, out);
  return out;
}

// Whether all of a label's text is on screen: its lines fit its width, and
// its width lies inside the visible part of the scrolled rows.
bool wholeOnScreen(Gtk::Label& label, Gtk::ScrolledWindow& rows) {
  int textWidth = 0, textHeight = 0;
  label.get_layout()->get_pixel_size(textWidth, textHeight);
  int right = 0, y = 0, rowsRight = 0;
  label.translate_coordinates(*label.get_toplevel(), label.get_allocated_width(), 0, right, y);
  rows.translate_coordinates(*rows.get_toplevel(), rows.get_allocated_width(), 0, rowsRight, y);
  return textWidth <= label.get_allocated_width() && right <= rowsRight;
}

// A chord as a person presses it, through XTest, with the pointer (and so
// the keyboard, without a window manager) at (x, y).
void pressChord(const std::string& display, std::initializer_list<KeySym> keys, int x = 1250, int y = 880) {
  Display* d = XOpenDisplay(display.c_str());
  ASSERT_NE(d, nullptr);
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  for (KeySym key : keys) XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), True, CurrentTime);
  for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, *it), False, CurrentTime);
  }
  XFlush(d);
  XCloseDisplay(d);
}

// Super+Shift+., the global quick capture shortcut.
void pressShortcut(const std::string& display) { pressChord(display, {XK_Super_L, XK_Shift_L, XK_period}); }

// GTK keeps its first display for the life of the process, so both
// windows are tried on one display, in one test.
// Review windows as the center makes them, at the screen's corner; `window`
// is the latest.
LocalEvidenceCenter::WindowFactory placedWindows(GtkEvidenceReviewWindow*& window) {
  return [&window](LocalEvidenceCenter& c) {
    auto made = std::make_unique<GtkEvidenceReviewWindow>(c);
    window = made.get();
    made->move(0, 0);
    return made;
  };
}

// An intake that reads files through the real reader program.
std::shared_ptr<LocalFileIntake> readingIntake(MainQueue& queue, std::shared_ptr<LocalEvidenceCenter> center,
                                               metric_number::DecimalMark mark = metric_number::DecimalMark::period) {
  return LocalFileIntake::create(queue, std::move(center), [mark](const auto& file, std::stop_token stop) {
    return readEvidenceFile(testReader(mark), file, stop);
  });
}

class EvidenceWindows : public testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [name, value] : session.environment()) ::setenv(name.c_str(), value.c_str(), 1);
    int argc = 0;
    char** argv = nullptr;
    ASSERT_TRUE(gtk_init_check(&argc, &argv)) << "no display at " << session.display();
    Gtk::Main::init_gtkmm_internals();
  }
  void reviewAndConfirmAPDF();
  void restartWithFilesWaiting();
  void failuresStayListed();
  void quickCaptureByShortcutAndButton();
  void screenRegionOfAWindow();
  void checkAGermanNumber();
  void dropFilesFromAnotherWindow();

  GuiSession session;
  GLibMainQueue queue;
};

TEST_F(EvidenceWindows, ReviewWindowAndQuickCapturePanel) {
  reviewAndConfirmAPDF();
  restartWithFilesWaiting();
  failuresStayListed();
  checkAGermanNumber();
  dropFilesFromAnotherWindow();
  quickCaptureByShortcutAndButton();
  screenRegionOfAWindow();
}

void EvidenceWindows::reviewAndConfirmAPDF() {
  ReferenceServer server;
  Defaults defaults(session.scratch() / "defaults.json", &queue);
  auto runner = RunnerController::create(
      server.origin(), std::make_shared<InMemoryKeyStore>(),
      RunnerController::Parts{
          .queue = queue, .defaults = defaults, .transport = std::make_shared<CurlHTTPTransport>()});
  runner->attach();
  const ScriptedPairing pairing = schedulePairing(server, runner->deviceKeyThumbprint());
  runner->completePairing(pairing.code, pairing.state, pairing.verifier, {});
  ASSERT_TRUE(runMainLoopUntil([&] { return runner->isPaired().get(); }, "this computer is paired"));
  scheduleMetricsInputRequest(server, "run-m", "ir-1");

  auto center = LocalEvidenceCenter::create(queue, defaults, nullptr, metric_number::DecimalMark::period);
  center->setRunner(std::make_shared<RunnerEvidenceRunner>(runner));
  center->setWaitingRunsAvailable(true);
  GtkEvidenceReviewWindow* window = nullptr;
  center->setWindowFactory(placedWindows(window));
  auto intake = readingIntake(queue, center);

  const auto pdf = session.scratch() / "Weekly numbers.pdf";
  writeTextPDF(pdf, {{"Weekly numbers", "Revenue: $1,234.50", "Conversion 4.5%"}});
  intake->enqueue({pdf});
  ASSERT_TRUE(runMainLoopUntil(
      [&] {
        return window && window->get_visible() && !center->targets().get().empty() && window->editor() &&
               window->editor()->target() == "ir-1" && window->confirmButton()->get_sensitive();
      },
      "the review window shows the file with its target"));
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the review window is drawn"));
  ASSERT_NE(window->editor(), nullptr);
  EXPECT_EQ(window->editor()->target(), "ir-1");
  EXPECT_TRUE(window->confirmButton()->get_sensitive());
  session.screenshot("evidence-review-window");

  window->confirmButton()->clicked();
  ASSERT_TRUE(runMainLoopUntil([&] { return center->status().get().has_value(); }, "the center tells the outcome"));
  // The window closes with the queue empty; what is queued for that runs.
  drainMainLoop();
  EXPECT_EQ(center->status().get(), "Metrics saved to Weekly review.");
  session.screenshot("evidence-review-window-after-confirm");

  // The commit carries the two reviewed metrics under the capture's grant.
  const json::Value log = json::parse(server.requestsJson());
  std::size_t commits = 0;
  for (const json::Value& request : log.asObject().at("requests").asArray()) {
    const auto& r = request.asObject();
    if (r.at("method").asString() != "POST" || !r.at("path").asString().ends_with("/commit")) continue;
    ++commits;
    const json::Value& rawBody = r.at("body");
    const json::Value body = rawBody.isString() ? json::parse(rawBody.asString()) : rawBody;
    const auto& metrics = body.asObject().at("result").asObject().at("normalizedMetrics").asArray();
    ASSERT_EQ(metrics.size(), 2u);
    EXPECT_EQ(metrics[0].asObject().at("key").asString(), "revenue");
    EXPECT_EQ(metrics[1].asObject().at("unit").asString(), "percent");
  }
  EXPECT_EQ(commits, 1u);
  EXPECT_FALSE(center->presented().get()) << "the queue is empty";
  runner.reset();
}

// A restart with a file and the rows left behind by an earlier save waiting
// in the store's file: the review, shown before the session is read, says
// the weekly reviews are loading; once the app says this computer is paired
// it offers them, and a confirmation reaches the server once. The rows that
// stayed behind come next and say what of their file has left.
void EvidenceWindows::restartWithFilesWaiting() {
  const auto file = session.scratch() / "restart" / EvidenceReviewStore::kFileName;
  const std::string observed = "2026-03-01T09:15:00Z";
  auto rest = LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "umsatz.csv", {{"People", "4", "count", observed}});
  rest.sent = {{"ir-0", "Week 8 review", {"Visitors"}}};
  {
    // The copy that quit.
    EvidenceReviewStore quit(queue, file);
    quit.load();
    quit.put({LocalEvidenceItem::make(LocalEvidenceSourceKind::pdf, "Weekly numbers.pdf",
                                      {{"Revenue", "1234.5", "usd", observed}}),
              ""});
    quit.put({rest, "Metrics saved to Week 8 review. \xE2\x80\x9CPeople\xE2\x80\x9D stayed behind."});
    quit.flush();
  }
  ReferenceServer server;
  Defaults defaults(session.scratch() / "restart-defaults.json", &queue);
  auto runner = RunnerController::create(
      server.origin(), std::make_shared<InMemoryKeyStore>(),
      RunnerController::Parts{
          .queue = queue, .defaults = defaults, .transport = std::make_shared<CurlHTTPTransport>()});
  runner->attach();
  auto center = LocalEvidenceCenter::create(queue, defaults, nullptr, metric_number::DecimalMark::period);
  center->setRunner(std::make_shared<RunnerEvidenceRunner>(runner));
  GtkEvidenceReviewWindow* window = nullptr;
  center->setWindowFactory(placedWindows(window));
  center->restore(std::make_shared<EvidenceReviewStore>(queue, file));
  const auto shows = [&](const std::string& text) {
    if (!window) return false;
    const auto labels = descendants<Gtk::Label>(*window);
    return std::any_of(labels.begin(), labels.end(),
                       [&](Gtk::Label* label) { return label->get_visible() && label->get_text() == text; });
  };
  ASSERT_TRUE(runMainLoopUntil([&] { return window && window->editor() && shows(review_texts::kLoadingRuns); },
                               "the review says the weekly reviews are loading"));
  EXPECT_FALSE(window->confirmButton()->get_sensitive());
  session.screenshot("evidence-review-window-loading-runs");

  scheduleMetricsInputRequest(server, "run-m", "ir-1");
  const ScriptedPairing pairing = schedulePairing(server, runner->deviceKeyThumbprint());
  runner->completePairing(pairing.code, pairing.state, pairing.verifier, {});
  ASSERT_TRUE(runMainLoopUntil([&] { return runner->isPaired().get(); }, "this computer is paired"));
  center->setWaitingRunsAvailable(true);
  ASSERT_TRUE(runMainLoopUntil(
      [&] {
        return window->editor() && window->editor()->target() == "ir-1" && window->confirmButton()->get_sensitive();
      },
      "the review offers the weekly review"));
  window->confirmButton()->clicked();
  ASSERT_TRUE(runMainLoopUntil([&] { return center->status().get().has_value(); }, "the center tells the outcome"));
  EXPECT_EQ(center->status().get(), "Metrics saved to Weekly review.");
  const json::Value log = json::parse(server.requestsJson());
  std::size_t commits = 0;
  for (const json::Value& request : log.asObject().at("requests").asArray()) {
    const auto& r = request.asObject();
    if (r.at("method").asString() == "POST" && r.at("path").asString().ends_with("/commit")) ++commits;
  }
  EXPECT_EQ(commits, 1u);
  ASSERT_TRUE(runMainLoopUntil([&] { return center->presented().get() && center->presented().get()->id == rest.id; },
                               "the rows that stayed behind come next"));
  ASSERT_TRUE(runMainLoopUntil([&] { return shows(evidence_texts::sentText(rest.sent)); },
                               "the review says what of the file has left"));
  session.screenshot("evidence-review-window-rows-left-behind");
  center->discardCurrent();
  drainMainLoop();
  runner.reset();
}

// Three files dropped together, two of which cannot be reviewed: the window
// lists each with its outcome, stays with the failures once the third is
// discarded, and closes when they are dismissed.
void EvidenceWindows::failuresStayListed() {
  Defaults defaults(session.scratch() / "outcomes-defaults.json", &queue);
  auto center = LocalEvidenceCenter::create(queue, defaults, nullptr);
  GtkEvidenceReviewWindow* window = nullptr;
  bool hidden = false;
  center->setWindowFactory([&](LocalEvidenceCenter& c) {
    auto made = std::make_unique<GtkEvidenceReviewWindow>(c);
    window = made.get();
    hidden = false;
    made->signal_hide().connect([&] { hidden = true; });
    made->move(0, 0);
    return made;
  });
  auto intake = readingIntake(queue, center);
  const auto folder = session.scratch() / "dropped";
  std::filesystem::create_directories(folder);
  writeBytes(folder / "notes.xlsx", "x");
  ASSERT_EQ(::mkfifo((folder / "pipe.csv").c_str(), 0600), 0);
  writeBytes(folder / "m.csv", "Visitors,1200,count\n");
  intake->enqueue({folder / "notes.xlsx", folder / "pipe.csv", folder / "m.csv"});
  ASSERT_TRUE(runMainLoopUntil(
      [&] {
        return window && window->get_visible() && intake->pending() == 0 && window->editor() &&
               window->outcomes().rowCount() == 3 && window->outcomes().dismissButton(1);
      },
      "the window lists the three files with their outcomes"));
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"notes.xlsx", "Can't review notes.xlsx \xE2\x80\x94 supported: PDF, CSV, text, and images."},
      {"pipe.csv", "Couldn't read pipe.csv: it is not a regular file"},
      {"m.csv", "Waiting for review"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(window->outcomes().rowName(i), expected[i].first);
    EXPECT_EQ(window->outcomes().rowState(i), expected[i].second);
  }
  EXPECT_NE(window->outcomes().dismissButton(0), nullptr);
  EXPECT_EQ(window->outcomes().dismissButton(2), nullptr) << "an item in review is not dismissed";
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the review window is drawn with the list"));
  session.screenshot("evidence-review-outcomes");

  window->discardButton()->clicked();
  ASSERT_TRUE(runMainLoopUntil([&] { return window->showsNothingWaiting() && window->outcomes().rowCount() == 3; },
                               "nothing waits, and the failures stay listed"));
  EXPECT_FALSE(hidden);
  EXPECT_EQ(window->outcomes().rowState(2), "Discarded");
  EXPECT_TRUE(window->outcomes().dismissAllButton().get_visible());
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the review window is drawn with the failures"));
  session.screenshot("evidence-review-only-failures");

  window->outcomes().dismissAllButton().clicked();
  ASSERT_TRUE(runMainLoopUntil([&] { return hidden; }, "dismissing them all closes the window"));
  EXPECT_TRUE(center->outcomes().entries().get().empty());
  drainMainLoop();
}

// A German user's "1.234" is put to them: the row says "check this number"
// in full and offers both readings; picking one settles it.
void EvidenceWindows::checkAGermanNumber() {
  Defaults defaults(session.scratch() / "german-defaults.json", &queue);
  auto center = LocalEvidenceCenter::create(queue, defaults, nullptr, metric_number::DecimalMark::comma);
  GtkEvidenceReviewWindow* window = nullptr;
  center->setWindowFactory(placedWindows(window));
  auto intake = readingIntake(queue, center, metric_number::DecimalMark::comma);
  const auto file = session.scratch() / "Bericht.txt";
  {
    std::ofstream out(file);
    out << "Kunden: 1.234\nUmsatz: 1.234,56 USD\nBesucher 7,5\n";
  }
  intake->enqueue({file});
  ASSERT_TRUE(runMainLoopUntil([&] { return window && window->get_visible() && window->editor(); },
                               "the review window shows the file"));
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the review window is drawn"));
  session.screenshot("evidence-review-check-number");
  auto* editor = window->editor();
  ASSERT_EQ(editor->rows().size(), 3u);
  EXPECT_EQ(editor->rows()[1].valueText, "1234,56");
  // The editor's rows scroll on their own; the list of files below them is another.
  auto rows = descendants<Gtk::ScrolledWindow>(*window);
  std::erase_if(rows, [&](Gtk::ScrolledWindow* scrolled) {
    return scrolled->is_ancestor(window->outcomes()) || window->outcomes().is_ancestor(*scrolled);
  });
  ASSERT_EQ(rows.size(), 1u);
  std::vector<std::string> problems;
  for (auto* label : descendants<NoticeLabel>(*rows.front())) {
    if (!label->get_visible()) continue;
    problems.push_back(label->get_text());
    EXPECT_TRUE(wholeOnScreen(*label, *rows.front())) << label->get_text() << " is cut";
  }
  std::sort(problems.begin(), problems.end());
  EXPECT_EQ(problems, (std::vector<std::string>{"check this number", "unit needed"}));
  Gtk::Button* other = nullptr;
  for (auto* button : descendants<Gtk::Button>(*rows.front())) {
    if (button->get_visible() && button->get_label() == "1,234") other = button;
  }
  ASSERT_NE(other, nullptr) << "the other reading is offered";
  other->clicked();
  EXPECT_EQ(editor->rows()[0].valueText, "1,234");
  EXPECT_FALSE(editor->readings(0));
  EXPECT_EQ(editor->rowProblem(0), "unit needed");
  EXPECT_FALSE(other->is_visible()) << "the choice is made";
  session.screenshot("evidence-review-number-checked");
  window->discardButton()->clicked();
  drainMainLoop();
}

// No global shortcut: the panel is shown by the test.
// The screen position of a point of a widget on screen.
std::pair<int, int> onScreen(Gtk::Widget& widget, int x, int y) {
  int inTop = 0, topX = 0, topY = 0, inTopY = 0;
  widget.translate_coordinates(*widget.get_toplevel(), x, y, inTop, inTopY);
  widget.get_toplevel()->get_window()->get_origin(topX, topY);
  return {topX + inTop, topY + inTopY};
}

// Three files dragged from another window by a person's pointer and
// dropped once on the quick capture panel: the source is a real toolkit
// drag source, which answers every request for the drop's data. The panel
// hands the files in once, the drop is finished once, the list shows three
// entries, and the panel says how many were queued and refused.
void EvidenceWindows::dropFilesFromAnotherWindow() {
  Defaults defaults(session.scratch() / "drop-defaults.json", &queue);
  auto center = LocalEvidenceCenter::create(queue, defaults, nullptr);
  GtkEvidenceReviewWindow* window = nullptr;
  center->setWindowFactory(placedWindows(window));
  auto intake = readingIntake(queue, center);
  const auto folder = session.scratch() / "to-drop";
  std::filesystem::create_directories(folder);
  writeBytes(folder / "visitors.csv", "Visitors,1200,count\n");
  writeBytes(folder / "signups.csv", "Signups,3,count\n");
  writeBytes(folder / "notes.xlsx", "x");
  std::vector<Glib::ustring> uris;
  for (const char* name : {"visitors.csv", "signups.csv", "notes.xlsx"}) {
    uris.push_back(Glib::filename_to_uri((folder / name).string()));
  }

  NoGlobalHotKey hotKey;
  const auto shared = QuickCaptureController::create(queue, defaults, session.scratch() / "drop-outbox.json", hotKey);
  int handIns = 0;
  std::optional<LocalFileIntake::Tally> settled;
  QuickCapturePanelWindow* panel = nullptr;
  Observable<std::optional<std::string>> captureBlocked(queue, std::nullopt);
  Observable<std::optional<std::string>> workspace(queue, std::nullopt);
  shared->setPanelFactory([&](QuickCaptureController& c) {
    auto made = std::make_unique<QuickCapturePanelWindow>(
        c,
        QuickCapturePanelModel::Actions{
            .beginScreenCapture = {},
            .reviewFiles =
                [&](const std::vector<std::filesystem::path>& files, LocalFileIntake::Settled done) {
                  ++handIns;
                  intake->enqueue(files, [&, done](const LocalFileIntake::Tally& tally) {
                    settled = tally;
                    done(tally);
                  });
                }},
        QuickCapturePanelModel::Followed{captureBlocked, workspace}, queue);
    panel = made.get();
    return made;
  });
  shared->attach({});
  shared->show();
  ASSERT_TRUE(runMainLoopUntil([&] { return panel && panel->get_visible(); }, "the panel shows"));
  ASSERT_TRUE(runMainLoopUntilPainted(*panel, "the panel is drawn"));

  // Another application's window holding the files.
  Gtk::Window source;
  source.set_title("Files");
  Gtk::EventBox handle;
  Gtk::Label label("Three files");
  handle.add(label);
  source.add(handle);
  source.set_default_size(220, 120);
  source.move(40, 40);
  handle.drag_source_set({Gtk::TargetEntry("text/uri-list")}, Gdk::BUTTON1_MASK, Gdk::ACTION_COPY);
  int asked = 0, began = 0, ended = 0, pressed = 0, over = 0;
  handle.signal_drag_data_get().connect(
      [&](const Glib::RefPtr<Gdk::DragContext>&, Gtk::SelectionData& data, guint, guint) {
        ++asked;
        data.set_uris(uris);
      });
  handle.signal_drag_begin().connect([&](const Glib::RefPtr<Gdk::DragContext>&) { ++began; });
  handle.signal_drag_end().connect([&](const Glib::RefPtr<Gdk::DragContext>&) { ++ended; });
  handle.signal_button_press_event().connect([&](GdkEventButton*) { return ++pressed, false; }, false);
  panel->editor().signal_drag_motion().connect(
      [&](const Glib::RefPtr<Gdk::DragContext>&, int, int, guint) { return ++over, false; }, false);
  source.show_all();
  ASSERT_TRUE(runMainLoopUntilPainted(source, "the source window is drawn"));

  // The gesture, each step seen by the toolkit before the next.
  const auto [fromX, fromY] = onScreen(handle, handle.get_allocated_width() / 2, handle.get_allocated_height() / 2);
  const auto [toX, toY] =
      onScreen(panel->editor(), panel->editor().get_allocated_width() / 2, panel->editor().get_allocated_height() / 2);
  const std::unique_ptr<Display, int (*)(Display*)> connection(XOpenDisplay(session.display().c_str()), XCloseDisplay);
  ASSERT_NE(connection, nullptr);
  Display* pointer = connection.get();
  // Each event reaches the server, and the toolkit handles what it has,
  // before the next.
  const auto handled = [&] {
    XSync(pointer, False);
    return runMainLoopUntil([] { return !g_main_context_pending(nullptr); }, "the pointer's event is handled");
  };
  const auto moveTo = [&](int x, int y) {
    XTestFakeMotionEvent(pointer, -1, x, y, CurrentTime);
    return handled();
  };
  ASSERT_TRUE(moveTo(fromX, fromY));
  XTestFakeButtonEvent(pointer, 1, True, CurrentTime);
  ASSERT_TRUE(handled());
  ASSERT_TRUE(runMainLoopUntil([&] { return pressed > 0; }, "the source window is pressed"));
  for (int step = 1; began == 0 && step <= 40; ++step) ASSERT_TRUE(moveTo(fromX + step * 2, fromY + step));
  ASSERT_TRUE(runMainLoopUntil([&] { return began == 1; }, "the drag begins"));
  for (int step = 1; over == 0 && step <= 40; ++step) ASSERT_TRUE(moveTo(toX - 40 + step, toY));
  ASSERT_TRUE(runMainLoopUntil([&] { return over > 0; }, "the drag reaches the panel"));
  XTestFakeButtonEvent(pointer, 1, False, CurrentTime);
  ASSERT_TRUE(handled());
  ASSERT_TRUE(
      runMainLoopUntil([&] { return ended == 1 && settled.has_value(); }, "the drop ends and its files are read"));
  drainMainLoop();
  EXPECT_EQ(handIns, 1) << "the drop's files are handed in once";
  EXPECT_GE(asked, 1);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(settled, (LocalFileIntake::Tally{.queued = 2, .refused = 1}));
  EXPECT_EQ(center->outcomes().entries().get().size(), 3u) << "each file is listed once";
  EXPECT_EQ(center->queue().get().size(), 2u);
  EXPECT_EQ(panel->feedback().get_text(), "Queued 2 of 3 files for review; 1 couldn\xE2\x80\x99t be reviewed.");
  ASSERT_TRUE(window);
  window->hide();
  source.hide();
  ASSERT_TRUE(runMainLoopUntilPainted(*panel, "the panel is drawn with the drop's outcome"));
  session.screenshot("quick-capture-drop");
  shared->hide();
  drainMainLoop();
}

void EvidenceWindows::quickCaptureByShortcutAndButton() {
  Defaults defaults(session.scratch() / "defaults.json", &queue);
  X11GlobalHotKey hotKey;
  const auto outboxFile = session.scratch() / "data" / "Brivanta" / "quick-capture-outbox.json";
  const auto shared = QuickCaptureController::create(queue, defaults, outboxFile, hotKey);
  QuickCaptureController& controller = *shared;
  QuickCapturePanelWindow* panel = nullptr;
  Observable<std::optional<std::string>> captureBlocked(queue, std::nullopt);
  Observable<std::optional<std::string>> workspace(queue, "acme");
  controller.setPanelFactory([&](QuickCaptureController& c) {
    auto made = std::make_unique<QuickCapturePanelWindow>(
        c, QuickCapturePanelModel::Actions{}, QuickCapturePanelModel::Followed{captureBlocked, workspace}, queue);
    panel = made.get();
    return made;
  });
  controller.attach({.workspaceSlug = [] { return std::optional<std::string>("acme"); }, .openWorkspaceQuery = {}});
  ASSERT_TRUE(controller.hotKeyActive().get()) << controller.hotKeyProblem().get().value_or("");

  // Ctrl+Shift+F, an editor's or a terminal's search, still reaches the
  // application the user types in.
  Gtk::Window editor;
  editor.set_title("Editor");
  editor.set_default_size(300, 120);
  editor.move(900, 40);
  int searches = 0;
  editor.signal_key_press_event().connect(
      [&](GdkEventKey* key) {
        if (gdk_keyval_to_lower(key->keyval) == GDK_KEY_f && (key->state & GDK_CONTROL_MASK) &&
            (key->state & GDK_SHIFT_MASK)) {
          ++searches;
        }
        return false;
      },
      false);
  editor.show_all();
  // Drawn, and so on the server's screen, where the keys find it.
  ASSERT_TRUE(runMainLoopUntilPainted(editor, "the editor is drawn"));
  pressChord(session.display(), {XK_Control_L, XK_Shift_L, XK_f}, 1000, 90);
  EXPECT_TRUE(runMainLoopUntil([&] { return searches == 1; }, "the editor gets Ctrl+Shift+F"))
      << "the shortcut took Ctrl+Shift+F from the editor";
  editor.hide();

  pressShortcut(session.display());
  ASSERT_TRUE(runMainLoopUntil([&] { return panel && panel->get_visible(); }, "the shortcut shows the panel"));
  EXPECT_TRUE(panel->shortcutLabel().get_visible());
  EXPECT_EQ(panel->shortcutLabel().get_text(), "Super+Shift+.");
  panel->editor().get_buffer()->set_text("  Follow up with Ana about the Q3 numbers  ");
  ASSERT_TRUE(panel->saveButton().get_sensitive());
  ASSERT_TRUE(runMainLoopUntilPainted(*panel, "the panel is drawn"));
  session.screenshot("quick-capture-panel");
  panel->saveButton().clicked();
  controller.outbox().flushPendingWrites();
  ASSERT_TRUE(runMainLoopUntil([&] { return !panel->get_visible(); }, "saving hides the panel"));
  const auto saved = json::parse(readFile(outboxFile));
  ASSERT_EQ(saved.asArray().size(), 1u);
  EXPECT_EQ(saved.asArray()[0].asObject().at("text").asString(), "Follow up with Ana about the Q3 numbers");
  EXPECT_EQ(saved.asArray()[0].asObject().at("workspaceSlug").asString(), "acme");
  EXPECT_FALSE(panel->writeFailure().get_visible());

  // The tray panel's button takes the same way in; the entry is listed.
  controller.show();
  ASSERT_TRUE(
      runMainLoopUntil([&] { return panel->get_visible() && panel->model().outboxHeader() == "LOCAL OUTBOX (1)"; },
                       "the tray's button shows the panel with the saved entry"));
  EXPECT_EQ(panel->model().outboxHeader(), "LOCAL OUTBOX (1)");
  EXPECT_EQ(panel->editor().get_buffer()->get_text(), "") << "the editor emptied after saving";
  ASSERT_TRUE(runMainLoopUntilPainted(*panel, "the panel is drawn"));
  session.screenshot("quick-capture-panel-with-outbox");
  pressShortcut(session.display());
  ASSERT_TRUE(runMainLoopUntil([&] { return !panel->get_visible(); }, "the shortcut hides the panel"));

  // The outbox's folder turned into a file: the failed write is shown.
  std::filesystem::remove_all(outboxFile.parent_path());
  writeBytes(outboxFile.parent_path(), "not a folder");
  controller.show();
  ASSERT_TRUE(runMainLoopUntil([&] { return panel->get_visible(); }, "the panel shows again"));
  panel->editor().get_buffer()->set_text("Kept in memory");
  panel->saveButton().clicked();
  controller.outbox().flushPendingWrites();
  ASSERT_TRUE(runMainLoopUntil([&] { return panel->writeFailure().get_visible() && !panel->get_visible(); },
                               "the failed write is shown and the panel hidden"));
  EXPECT_NE(std::string(panel->writeFailure().get_text()).find("couldn\xE2\x80\x99t be saved"), std::string::npos);
  controller.show();
  ASSERT_TRUE(runMainLoopUntil([&] { return panel->get_visible(); }, "the panel shows with the failure"));
  ASSERT_TRUE(runMainLoopUntilPainted(*panel, "the panel is drawn"));
  session.screenshot("quick-capture-write-failure");
  controller.hide();

  // Another client holding the key: reported, and never shown as on.
  controller.setHotKeyEnabled(false);
  Display* other = XOpenDisplay(session.display().c_str());
  ASSERT_NE(other, nullptr);
  XGrabKey(other, XKeysymToKeycode(other, XK_period), Mod4Mask | ShiftMask, DefaultRootWindow(other), False,
           GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  controller.setHotKeyEnabled(true);
  EXPECT_FALSE(controller.hotKeyActive().get());
  EXPECT_EQ(controller.hotKeyProblem().get(), "Super+Shift+. is already taken by another application.");
  XCloseDisplay(other);
  // The panel names no key that does not open it.
  controller.show();
  ASSERT_TRUE(runMainLoopUntil([&] { return panel->get_visible() && !panel->shortcutLabel().get_visible(); },
                               "the panel shows without the shortcut that another application holds"));
  controller.hide();
}

void EvidenceWindows::screenRegionOfAWindow() {
  // A window showing one big line of text at a place of the screen.
  struct TextWindow {
    Gtk::Window window;
    Gtk::Label text;
    TextWindow(const char* title, const char* line, int x, int y, int width, int height) {
      window.set_title(title);
      text.set_markup(std::string("<span size='xx-large'>") + line + "</span>");
      window.add(text);
      window.set_default_size(width, height);
      window.move(x, y);
      window.show_all();
    }
  };
  // A window showing a dashboard's number, picked and read.
  TextWindow dashboard("Signups dashboard", "Signups 42", 700, 600, 420, 120);
  ASSERT_TRUE(runMainLoopUntilPainted(dashboard.window, "the dashboard is drawn"));
  // Another window lies over most of it: the capture reads the window's
  // own contents, not the screen's.
  TextWindow cover("Covering notes", "Refunds 17", 650, 560, 520, 200);
  ASSERT_TRUE(runMainLoopUntilPainted(cover.window, "the covering window is drawn"));

  Defaults defaults(session.scratch() / "screen-defaults.json", &queue);
  auto center = LocalEvidenceCenter::create(queue, defaults, nullptr, metric_number::DecimalMark::period);
  auto chooser = std::make_unique<ScreenTargetPickerWindow>();
  ScreenTargetPickerWindow& picker = *chooser;
  X11ScreenCapture platform(std::move(chooser));

  // A display is read as the screen shows it, the covering window on top:
  // as the toolkit's own read of the screen has it.
  {
    RGBImage shot;
    auto display = ScreenCaptureCenter::create(
        queue, platform,
        [&shot](const ScreenShot& image, std::stop_token) {
          shot = std::get<RGBImage>(image);
          return std::vector<std::string>{};
        },
        center);
    display->begin();
    ASSERT_NE(picker.window(), nullptr);
    ASSERT_EQ(X11ScreenCapture::targets().front().kind, ScreenTarget::Kind::display);
    picker.choose(0);
    ASSERT_TRUE(runMainLoopUntil([&] { return display->status().get() == screen_capture_texts::kNothingFound; },
                                 "the display is read"))
        << display->status().get().value_or("");
    GdkRectangle area{};
    gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
    const auto shown =
        Gdk::Pixbuf::create(Glib::wrap(gdk_get_default_root_window(), true), area.x, area.y, area.width, area.height);
    const RGBImage expected = rgbImageFromPixbuf(shown->gobj());
    ASSERT_EQ(std::pair(shot.width, shot.height), std::pair(expected.width, expected.height));
    EXPECT_TRUE(shot.rgb == expected.rgb) << "the display's pixels differ from the screen's";
  }

  auto screen = ScreenCaptureCenter::create(
      queue, platform,
      [](const ScreenShot& image, std::stop_token stop) { return recognizeScreenText(testReader(), image, stop); },
      center);
  // The capture waits for the window to draw on a worker: the main loop
  // runs on meanwhile, never nested inside one of its own dispatches.
  struct Probe {
    ScreenCaptureCenter& screen;
    int runs = 0;
    int deepest = 0;
  } probe{*screen};
  // Of the lowest priority: it must not keep the windows from drawing.
  const guint probeSource = g_timeout_add_full(
      G_PRIORITY_LOW, 10,
      +[](gpointer data) -> gboolean {
        auto& p = *static_cast<Probe*>(data);
        if (p.screen.status().get() == screen_capture_texts::kReading) {
          ++p.runs;
          p.deepest = std::max(p.deepest, g_main_depth());
        }
        return G_SOURCE_CONTINUE;
      },
      &probe, nullptr);
  screen->begin();
  ASSERT_NE(picker.window(), nullptr);
  ASSERT_TRUE(runMainLoopUntilPainted(*picker.window(), "the picker is drawn"));
  session.screenshot("screen-capture-picker");
  const auto targets = X11ScreenCapture::targets();
  const auto window = std::find_if(targets.begin(), targets.end(),
                                   [](const ScreenTarget& t) { return t.title == "Signups dashboard"; });
  ASSERT_NE(window, targets.end());
  EXPECT_EQ(targets.front().kind, ScreenTarget::Kind::display);
  picker.choose(static_cast<std::size_t>(window - targets.begin()));
  ASSERT_TRUE(runMainLoopUntil(
      [&] {
        const auto status = screen->status().get();
        return !center->queue().get().empty() ||
               (status != screen_capture_texts::kPick && status != screen_capture_texts::kReading);
      },
      "the picked window is read"))
      << screen->status().get().value_or("");
  g_source_remove(probeSource);
  EXPECT_GT(probe.runs, 0) << "the main loop ran while the capture waited";
  EXPECT_EQ(probe.deepest, 1) << "the main loop was run inside one of its own dispatches";
  session.screenshot("screen-capture-covered-window");
  ASSERT_EQ(center->queue().get().size(), 1u) << screen->status().get().value_or("");
  const auto item = center->queue().get().front();
  EXPECT_EQ(item.sourceName, "Screen region");
  ASSERT_FALSE(item.fields.empty());
  EXPECT_EQ(item.fields.front().label, "Signups");
  EXPECT_EQ(item.fields.front().valueText, "42");

  // A window that is gone or hidden is said so, on the capture's own
  // connection; a stop ends the wait for a window to draw.
  Gtk::Window hidden;
  gtk_widget_realize(GTK_WIDGET(hidden.gobj()));
  for (const unsigned long gone : {0x1fffffffUL, gdk_x11_window_get_xid(hidden.get_window()->gobj())}) {
    try {
      platform.capture(ScreenTarget{ScreenTarget::Kind::window, gone, "Gone"})(std::stop_token());
      ADD_FAILURE() << "window " << gone << " was read";
    } catch (const LocalFileError& e) {
      EXPECT_STREQ(e.what(), "the window is no longer on the screen");
    }
  }
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(platform.capture(*window)(stop.get_token()), Cancelled);
}

}  // namespace
}  // namespace bv::test
