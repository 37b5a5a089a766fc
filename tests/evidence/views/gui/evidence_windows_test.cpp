// The review window on a display of the test's own: a drawn PDF reviewed
// and confirmed into a submission at the reference server, a restart with
// files waiting, failures listed, a number read two ways. Each screen is
// photographed for a person to look at.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "api/identity/in_memory_key_store.h"
#include "core/files/atomic_write.h"
#include "core/files/read_file.h"
#include "core/json/codec.h"
#include "core/kept/kept_file.h"
#include "e2e/scripted_inputs.h"
#include "e2e/scripted_pairing.h"
#include "evidence/drawn_fixtures.h"
#include "evidence/evidence_fakes.h"
#include "evidence/evidence_metrics.h"
#include "evidence/evidence_review_store.h"
#include "evidence/runner_evidence_runner.h"
#include "evidence/views/gui/evidence_windows_fixture.h"
#include "platform/linux/curl/curl_http_transport.h"
#include "runner/runner_controller.h"
#include "support/gtk/main_loop.h"
#include "support/reference_server.h"

namespace bv::test {
namespace {

// The widgets of type W under `root`, in tree order.
template <class W>
void collect(Gtk::Widget& root, std::vector<W*>& out) {
  // The cast is tested before the descent, so a matching container is listed ahead of its own
  // children. The result is a depth-first, pre-order walk in child order. A widget of type W
  // nested inside another W is listed too.
  if (auto* w = dynamic_cast<W*>(&root)) out.push_back(w);
  // Only containers are descended into. A leaf that is not a W adds nothing and ends its branch.
  if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
    // get_children returns a fresh list each call, so the recursion walks a snapshot of the tree
    // as it is at that moment.
    for (Gtk::Widget* child : container->get_children()) collect(*child, out);
  }
}
// Wraps collect so callers get a fresh vector. Every search in these tests re-reads the live
// widget tree instead of holding widgets from an earlier layout.
template <class W>
std::vector<W*> descendants(Gtk::Widget& root) {
  // Starts empty each call. An empty result means no widget of type W is under root, root itself
  // included.
  std::vector<W*> out;
  // collect may also match root itself, so a W passed as root appears first in the result.
  collect(root, out);
  return out;
}

// Whether all of a label's text is on screen: its lines fit its width, and
// its width lies inside the visible part of the scrolled rows.
bool wholeOnScreen(Gtk::Label& label, Gtk::ScrolledWindow& rows) {
  // The laid-out size of the label's text in pixels. Its width is that of the widest line, so one
  // overlong line makes the check fail.
  int textWidth = 0, textHeight = 0;
  // The height is read but never compared: only horizontal cutting is checked here.
  label.get_layout()->get_pixel_size(textWidth, textHeight);
  // The y outputs of both translations land in the same variable and are ignored, since only right
  // edges are compared.
  int right = 0, y = 0, rowsRight = 0;
  // Maps the label's right edge (x equal to its allocated width) into the toplevel's coordinates
  // so it can be compared with the rows' edge.
  label.translate_coordinates(*label.get_toplevel(), label.get_allocated_width(), 0, right, y);
  // Does the same for the scrolled rows' right edge. A label wider than the visible part of the
  // rows has its right edge past this point.
  rows.translate_coordinates(*rows.get_toplevel(), rows.get_allocated_width(), 0, rowsRight, y);
  // Both conditions must hold. A label can fit its own allocation yet sit partly outside the
  // scrolled viewport, and the second test catches that case.
  return textWidth <= label.get_allocated_width() && right <= rowsRight;
}

// The editor's scrolled rows: the list of files below them scrolls too,
// on its own.
std::vector<Gtk::ScrolledWindow*> editorRows(GtkEvidenceReviewWindow& window) {
  // Every scrolled window in the review window, including the one in the file list and any that
  // wrap it.
  auto rows = descendants<Gtk::ScrolledWindow>(window);
  // Drops each scroller that is inside the outcomes view or contains it. A scroller wrapping both
  // the editor and the list would otherwise count too.
  std::erase_if(rows, [&](Gtk::ScrolledWindow* scrolled) {
    // is_ancestor is checked both ways. The first drops the list's own scroller, the second any
    // scroller holding the list.
    return scrolled->is_ancestor(window.outcomes()) || window.outcomes().is_ancestor(*scrolled);
  });
  // The tests that use this expect exactly one scroller to remain.
  return rows;
}

using EvidenceWindows = OwnDisplayTest;

// A drawn PDF reviewed and confirmed into a submission at the reference server.
TEST_F(EvidenceWindows, ReviewAndConfirmAPDF) {
  // A local reference server. The runner talks to it over real HTTP through the curl transport.
  ReferenceServer server;
  // Each test keeps its defaults in its own scratch directory, so nothing carries over between
  // tests.
  Defaults defaults(session.scratch() / "defaults.json", &queue);
  auto runner = RunnerController::create(
      server.origin(), std::make_shared<InMemoryKeyStore>(),
      RunnerController::Parts{
          .queue = queue, .defaults = defaults, .transport = std::make_shared<CurlHTTPTransport>()});
  // attach has to come before pairing. The pairing code below is scripted for this runner's device
  // key thumbprint.
  runner->attach();
  // Scripts the server to accept one pairing for this device key. The returned code, state and
  // verifier are handed straight to completePairing.
  const ScriptedPairing pairing = schedulePairing(server, runner->deviceKeyThumbprint());
  runner->completePairing(pairing.code, pairing.state, pairing.verifier, {});
  // Pairing completes asynchronously on the main queue, so the loop is run until the runner
  // reports it.
  ASSERT_TRUE(runMainLoopUntil([&] { return runner->isPaired().get(); }, "this computer is paired"));
  // Scripts one open metrics request, id ir-1 in run run-m, for the review to offer as its target.
  scheduleMetricsInputRequest(server, "run-m", "ir-1");

  // A period decimal mark, so "1,234.50" reads its comma as a thousands group.
  auto center = LocalEvidenceCenter::create(queue, defaults, nullptr, metric_number::DecimalMark::period);
  // The center reaches the server through the runner controller. RunnerEvidenceRunner adapts the
  // controller to the center's runner interface.
  center->setRunner(std::make_shared<RunnerEvidenceRunner>(runner));
  // Set before any file arrives, so the review can offer the scripted request as soon as the
  // window opens.
  center->setWaitingRunsAvailable(true);
  // Filled in by the factory when the center makes its window. It stays null until then, which is
  // why every wait below tests it first.
  GtkEvidenceReviewWindow* window = nullptr;
  center->setWindowFactory(placedWindows(window));
  // The intake runs the real reader program on each file, with the period mark by default.
  auto intake = readingIntake(queue, center);

  // A space in the name, so the file's name reaches the reader and the window as it stands.
  const auto pdf = session.scratch() / "Weekly numbers.pdf";
  // One page with a title line and two metric lines. Exactly two metrics are expected in the
  // commit: revenue first, then a percent.
  writeTextPDF(pdf, {{"Weekly numbers", "Revenue: $1,234.50", "Conversion 4.5%"}});
  // Enqueuing returns at once. Reading happens off the main loop, and the window opens when the
  // center has the item.
  intake->enqueue({pdf});
  ASSERT_TRUE(runMainLoopUntil(
      [&] {
        // All of these must hold together. The window can be visible before the targets load, and
        // Confirm can stay insensitive for a moment after the editor shows its item.
        return window && window->get_visible() && !center->targets().get().empty() && window->editor() &&
               window->editor()->target() == "ir-1" && window->confirmButton()->get_sensitive();
      },
      "the review window shows the file with its target"));
  // Waits for a real paint so the screenshot shows drawn content instead of an empty surface.
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the review window is drawn"));
  // ASSERT so the dereferences below cannot touch a null editor.
  ASSERT_NE(window->editor(), nullptr);
  EXPECT_EQ(window->editor()->target(), "ir-1");
  EXPECT_TRUE(window->confirmButton()->get_sensitive());
  session.screenshot("evidence-review-window");

  // One click confirms. The submission then goes to the server asynchronously through the runner.
  window->confirmButton()->clicked();
  // status stays empty until the submission ends, so its arrival marks the end of the send.
  ASSERT_TRUE(runMainLoopUntil([&] { return center->status().get().has_value(); }, "the center tells the outcome"));
  // The window closes with the queue empty; what is queued for that runs.
  drainMainLoop();
  // The run title in the status comes from what the reference server was scripted to list, not
  // from the file.
  EXPECT_EQ(center->status().get(), "Metrics saved to Weekly review.");
  session.screenshot("evidence-review-window-after-confirm");

  // The commit carries the two reviewed metrics under the capture's grant.
  const json::Value log = json::parse(server.requestsJson());
  std::size_t commits = 0;
  // Only POSTs whose path ends in /commit are counted. Pairing and listing requests are skipped.
  for (const json::Value& request : log.asObject().at("requests").asArray()) {
    const auto& r = request.asObject();
    if (r.at("method").asString() != "POST" || !r.at("path").asString().ends_with("/commit")) continue;
    ++commits;
    const json::Value& rawBody = r.at("body");
    // The body may be logged as a JSON string or as a parsed object, so a string is parsed once
    // more before it is read.
    const json::Value body = rawBody.isString() ? json::parse(rawBody.asString()) : rawBody;
    const auto& metrics = body.asObject().at("result").asObject().at("normalizedMetrics").asArray();
    // ASSERT stops the loop before an out-of-range index if the count is wrong.
    ASSERT_EQ(metrics.size(), 2u);
    // The metrics keep the order of the PDF's lines, so revenue comes first and the conversion
    // percentage second.
    EXPECT_EQ(metrics[0].asObject().at("key").asString(), "revenue");
    EXPECT_EQ(metrics[1].asObject().at("unit").asString(), "percent");
  }
  // Exactly one commit. Zero would mean nothing was sent, and two would mean a single confirmation
  // was sent twice.
  EXPECT_EQ(commits, 1u);
  // presented is empty once no item waits for review.
  EXPECT_FALSE(center->presented().get()) << "the queue is empty";
  // Drops the test's hold on the runner controller before the other locals are destroyed.
  runner.reset();
}

// A weekly review of a workspace with a long name, and a long run title: the
// picker cuts its entry with "…" and the window keeps its width.
TEST_F(EvidenceWindows, ALongWorkspaceNameKeepsTheWindowsWidth) {
  // No server and no runner controller. A fake runner supplies the targets instead.
  Defaults defaults(session.scratch() / "defaults.json", &queue);
  // Uses the center's default decimal mark, which does not matter for a count.
  auto center = LocalEvidenceCenter::create(queue, defaults, nullptr);
  auto runner = std::make_shared<FakeEvidenceRunner>();
  // The fields are run id, request id, run title, workspace name and purpose. Both names are long
  // enough to overflow a narrow window unless they are cut.
  runner->targets = {{"run-1", "request-1", "Weekly review of every regional sales channel and its partners",
                      "Acme Holdings International \xE2\x80\x94 Northern Europe Regional Operations and Quarterly "
                      "Planning Workspace",
                      CapturePurpose::weeklyReviewMetrics}};
  // Given straight to the center without network or pairing.
  center->setRunner(runner);
  GtkEvidenceReviewWindow* window = nullptr;
  center->setWindowFactory(placedWindows(window));
  // Lets the center offer the fake runner's target.
  center->setWaitingRunsAvailable(true);
  // Enqueued directly, with no intake or reader program: one CSV row with a value, unit and time.
  center->enqueue(LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "numbers.csv",
                                          {{"Visitors", "1200", "count", "2026-03-01T09:15:00Z"}}));
  ASSERT_TRUE(runMainLoopUntil(
      [&] { return window && window->get_mapped() && window->editor() && window->editor()->target() == "request-1"; },
      "the review shows the weekly review"));
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the review window is drawn"));
  // The width after layout. A picker entry sized to the full workspace name would push the window
  // past this bound.
  EXPECT_LE(window->get_allocated_width(), 640);
  session.screenshot("evidence-review-long-workspace-name");
}

// A restart with a file and the rows left behind by an earlier save waiting
// in the store's file: the review, shown before the session is read, says
// the weekly reviews are loading; once the app says this computer is paired
// it offers them, and a confirmation reaches the server once. The rows that
// stayed behind come next and say what of their file has left.
TEST_F(EvidenceWindows, RestartWithFilesWaiting) {
  // The store file lives in its own directory, which the store is expected to create when it first
  // writes.
  const auto file = session.scratch() / "restart" / EvidenceReviewStore::kFileName;
  const std::string observed = "2026-03-01T09:15:00Z";
  // The second item. Its sent list marks "Visitors" as already gone to ir-0, which the server
  // below never lists.
  auto rest = LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "umsatz.csv", {{"People", "4", "count", observed}});
  rest.sent = {{"ir-0", "Week 8 review", {"Visitors"}}};
  {
    // The copy that quit.
    EvidenceReviewStore quit(queue, file);
    // Loads the still-empty file first, so the puts below add to it instead of replacing unread
    // content.
    quit.load();
    // The first item has an empty status. It is offered first after the restart, ahead of the item
    // with rows left behind.
    quit.put({LocalEvidenceItem::make(LocalEvidenceSourceKind::pdf, "Weekly numbers.pdf",
                                      {{"Revenue", "1234.5", "usd", observed}}),
              ""});
    // The second entry carries the status line saved for it when it was first sent.
    quit.put({rest, "Metrics saved to Week 8 review. \xE2\x80\x9CPeople\xE2\x80\x9D stayed behind."});
    // Writes the file now. flush is what makes the entries reach disk before the scope ends.
    quit.flush();
  }
  // The server is not scripted yet. The review must open before any request exists to list.
  ReferenceServer server;
  Defaults defaults(session.scratch() / "restart-defaults.json", &queue);
  auto runner = RunnerController::create(
      server.origin(), std::make_shared<InMemoryKeyStore>(),
      RunnerController::Parts{
          .queue = queue, .defaults = defaults, .transport = std::make_shared<CurlHTTPTransport>()});
  // Attached but not paired, so the center cannot list runs yet.
  runner->attach();
  auto center = LocalEvidenceCenter::create(queue, defaults, nullptr, metric_number::DecimalMark::period);
  // setWaitingRunsAvailable is left false here, so the review has to say the runs are loading.
  center->setRunner(std::make_shared<RunnerEvidenceRunner>(runner));
  GtkEvidenceReviewWindow* window = nullptr;
  center->setWindowFactory(placedWindows(window));
  // Reads the file written above. The window opens for the first waiting item before the session
  // is known.
  center->restore(std::make_shared<EvidenceReviewStore>(queue, file));
  // True when any visible label in the window shows exactly this text. Hidden labels are skipped,
  // so text that is built but hidden does not count.
  const auto shows = [&](const std::string& text) {
    if (!window) return false;
    // Re-walks the widget tree on each call, because the window rebuilds rows as the state
    // changes.
    const auto labels = descendants<Gtk::Label>(*window);
    return std::any_of(labels.begin(), labels.end(),
                       [&](Gtk::Label* label) { return label->get_visible() && label->get_text() == text; });
  };
  // The window is checked before shows is used, so the editor test never runs on a null window.
  ASSERT_TRUE(runMainLoopUntil([&] { return window && window->editor() && shows(review_texts::kLoadingRuns); },
                               "the review says the weekly reviews are loading"));
  // With no runs listed there is nowhere to send, so Confirm takes no click.
  EXPECT_FALSE(window->confirmButton()->get_sensitive());
  session.screenshot("evidence-review-window-loading-runs");

  // Scripted only now, so the request appears only after the loading state was observed.
  scheduleMetricsInputRequest(server, "run-m", "ir-1");
  const ScriptedPairing pairing = schedulePairing(server, runner->deviceKeyThumbprint());
  runner->completePairing(pairing.code, pairing.state, pairing.verifier, {});
  ASSERT_TRUE(runMainLoopUntil([&] { return runner->isPaired().get(); }, "this computer is paired"));
  // Only now may the center list runs. Until then it keeps showing the loading text even once the
  // computer is paired.
  center->setWaitingRunsAvailable(true);
  ASSERT_TRUE(runMainLoopUntil(
      [&] {
        // The confirm sensitivity is part of the wait because it can turn on a moment after the
        // target shows.
        return window->editor() && window->editor()->target() == "ir-1" && window->confirmButton()->get_sensitive();
      },
      "the review offers the weekly review"));
  // Confirms the first restored item, the PDF, into ir-1.
  window->confirmButton()->clicked();
  ASSERT_TRUE(runMainLoopUntil([&] { return center->status().get().has_value(); }, "the center tells the outcome"));
  // The title comes from the server's scripted request, not from the title saved in the file.
  EXPECT_EQ(center->status().get(), "Metrics saved to Weekly review.");
  const json::Value log = json::parse(server.requestsJson());
  std::size_t commits = 0;
  for (const json::Value& request : log.asObject().at("requests").asArray()) {
    const auto& r = request.asObject();
    // Counts commits the same way as the first test. The body is not read here.
    if (r.at("method").asString() == "POST" && r.at("path").asString().ends_with("/commit")) ++commits;
  }
  // One commit: the restored PDF was sent once, and the second item has not been sent.
  EXPECT_EQ(commits, 1u);
  // After the PDF leaves, the next restored item is the one with rows left behind. Its id is
  // compared so it is not mistaken for another item.
  ASSERT_TRUE(runMainLoopUntil([&] { return center->presented().get() && center->presented().get()->id == rest.id; },
                               "the rows that stayed behind come next"));
  // sentText of the saved sent list is the line saying which rows of the file have already left.
  ASSERT_TRUE(runMainLoopUntil([&] { return shows(evidence_texts::sentText(rest.sent)); },
                               "the review says what of the file has left"));
  // Its review no longer waits: the review asks, and nothing goes to another.
  ASSERT_TRUE(runMainLoopUntil([&] { return shows(continuedReviewGoneText("umsatz.csv", "Week 8 review")); },
                               "the review asks where the rest goes"));
  // ir-0 is gone from the listed requests, so confirmTarget over the current targets offers
  // nothing. Confirming therefore cannot send the rest to ir-1 by mistake.
  EXPECT_FALSE(window->editor()->confirmTarget(center->targets().get()));
  session.screenshot("evidence-review-window-rows-left-behind");
  // Discards the shown item so nothing remains queued when the test ends.
  center->discard(test::shownId(*center));
  // Runs what the discard queued, including writing the store, before the runner is dropped.
  drainMainLoop();
  runner.reset();
}

// Many files waiting at a start get their rows a hundred at a time, the
// next as the list is scrolled to its end, and the list says how many are
// left meanwhile.
TEST_F(EvidenceWindows, ManyFilesWaitingGetRowsAsTheListIsScrolled) {
  // A fresh store file in its own directory, separate from the other tests.
  const auto file = session.scratch() / "many" / EvidenceReviewStore::kFileName;
  // Two full pages plus fifty. The texts below expect "150 more" after the first page, which makes
  // the page 100 rows: 250 files in all, shown as 100, then 200, then all 250.
  constexpr std::size_t kWaiting = FileOutcomesView::kRowsAtOnce * 2 + 50;
  {
    EvidenceReviewStore quit(queue, file);
    quit.load();
    // Each file gets a numbered name, so the last row can be checked by name after the final
    // scroll.
    for (std::size_t i = 0; i < kWaiting; ++i) {
      quit.put({LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "week-" + std::to_string(i) + ".csv",
                                        {{"Visitors", "3", "count", "2026-03-01T09:15:00Z"}}),
                ""});
    }
    // All entries reach disk before the restoring store below reads the file.
    quit.flush();
  }
  Defaults defaults(session.scratch() / "many-defaults.json", &queue);
  // No runner: the test looks only at the list of files, not at where they are sent.
  auto center = LocalEvidenceCenter::create(queue, defaults, nullptr, metric_number::DecimalMark::period);
  GtkEvidenceReviewWindow* window = nullptr;
  center->setWindowFactory(placedWindows(window));
  center->restore(std::make_shared<EvidenceReviewStore>(queue, file));
  // The first page of rows is built asynchronously after restore, so the test waits for any row.
  ASSERT_TRUE(runMainLoopUntil([&] { return window && window->outcomes().rowCount() > 0; }, "the list shows"));
  auto& outcomes = window->outcomes();
  // Scrolls to the end and then checks the row count. The scroll is repeated on every check
  // because the adjustment's upper bound grows as each page of rows is added.
  const auto rowsAfterScrolling = [&](std::size_t rows) {
    return runMainLoopUntil(
        [&] {
          auto adjustment = outcomes.scroller().get_vadjustment();
          // upper minus page size is the furthest the view can scroll, which is what asks the list
          // for its next page.
          adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
          return outcomes.rowCount() == rows;
        },
        "rows made as the list is scrolled");
  };
  // Only the first page is built at start, however many files wait.
  EXPECT_EQ(outcomes.rowCount(), FileOutcomesView::kRowsAtOnce);
  EXPECT_TRUE(outcomes.moreBelow().get_visible());
  // With 250 waiting and 100 shown, 150 are left.
  EXPECT_EQ(outcomes.moreBelow().get_text(), "Scroll down for 150 more.");
  ASSERT_TRUE(rowsAfterScrolling(FileOutcomesView::kRowsAtOnce * 2));
  // With 200 shown, 50 are left.
  EXPECT_EQ(outcomes.moreBelow().get_text(), "Scroll down for 50 more.");
  ASSERT_TRUE(rowsAfterScrolling(kWaiting));
  // Once every row is built, the note about more below is hidden.
  EXPECT_FALSE(outcomes.moreBelow().get_visible());
  // The last row is the last file put, so the rows keep the store's order.
  EXPECT_EQ(outcomes.rowName(kWaiting - 1), "week-" + std::to_string(kWaiting - 1) + ".csv");
  // Closes the window and lets its teardown run before the test ends.
  window->close();
  drainMainLoop();
}

// An item the kept list could not read is said in the review window itself,
// with where it is kept, beside the item that came back.
TEST_F(EvidenceWindows, TheReviewSaysWhatTheKeptListSetAside) {
  // Its own directory, so only the items written here are read back.
  const auto file = session.scratch() / "kept-aside" / EvidenceReviewStore::kFileName;
  {
    EvidenceReviewStore quit(queue, file);
    // One readable item, written by the store itself so the file has the store's own layout.
    quit.put({LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "a.csv", {{"Visitors", "3", "count", ""}}), ""});
    quit.flush();
  }
  // The file is read back as JSON to add one more item by hand.
  json::Value root = json::parse(readFile(file));
  // Appends an entry with sourceKind "xlsx" and no fields, which the test expects the store not to
  // take back as an item.
  root.asObject().find("items")->second.asArray().push_back(json::parse(
      R"({"id":"x","sourceKind":"xlsx","sourceName":"x.xlsx","capturedAt":"t","contentHash":"","fields":[],"note":""})"));
  // Replaces the file in one step, so the store never reads it half written.
  writeFileAtomically(file, json::write(root));
  Defaults defaults(session.scratch() / "kept-aside-defaults.json", &queue);
  auto center = LocalEvidenceCenter::create(queue, defaults, nullptr, metric_number::DecimalMark::period);
  GtkEvidenceReviewWindow* window = nullptr;
  center->setWindowFactory(placedWindows(window));
  // On restore, the readable item comes back and the other is set aside in the file named by
  // refusedFileName.
  center->restore(std::make_shared<EvidenceReviewStore>(queue, file));
  // The exact notice expected: the count of items set aside and the refused file's path. Any
  // difference in wording or count fails the wait.
  const std::string said = "1 entry of the evidence waiting for review couldn\xE2\x80\x99t be read; it was kept in " +
                           refusedFileName(file).string() + ".";
  ASSERT_TRUE(runMainLoopUntil(
      [&] {
        // The notice must be visible and match exactly. The editor shows the item that came back
        // beside it.
        return window && window->editor() && window->keptNotice().get_visible() &&
               window->keptNotice().notice() == said;
      },
      "the review says where the unreadable item is kept"));
}

// Three files dropped together, two of which cannot be reviewed: the window
// lists each with its outcome, stays with the failures once the third is
// discarded, and closes when they are dismissed.
TEST_F(EvidenceWindows, FailuresStayListed) {
  // A center with no runner. Nothing is sent here, only read, listed, discarded and dismissed.
  Defaults defaults(session.scratch() / "outcomes-defaults.json", &queue);
  auto center = LocalEvidenceCenter::create(queue, defaults, nullptr);
  GtkEvidenceReviewWindow* window = nullptr;
  bool hidden = false;
  // Its own factory instead of placedWindows, to see when the window is hidden.
  center->setWindowFactory([&](LocalEvidenceCenter& c) {
    auto made = std::make_unique<GtkEvidenceReviewWindow>(c);
    window = made.get();
    // Reset each time a window is made, so a hide from an earlier window does not count.
    hidden = false;
    // Records the hide that dismissing the last failure should cause.
    made->signal_hide().connect([&] { hidden = true; });
    made->move(0, 0);
    return made;
  });
  auto intake = readingIntake(queue, center);
  const auto folder = session.scratch() / "dropped";
  std::filesystem::create_directories(folder);
  // A one-byte file with the xlsx extension, a kind the review does not take.
  writeBytes(folder / "notes.xlsx", "x");
  // A named pipe with a csv name, so it is refused as not a regular file instead of being read.
  // Reading it would block.
  ASSERT_EQ(::mkfifo((folder / "pipe.csv").c_str(), 0600), 0);
  // One metric line, which reads as a reviewable item.
  writeBytes(folder / "m.csv", "Visitors,1200,count\n");
  // Enqueued together and in this order. The rows are expected in the same order.
  intake->enqueue({folder / "notes.xlsx", folder / "pipe.csv", folder / "m.csv"});
  ASSERT_TRUE(runMainLoopUntil(
      [&] {
        // Waits until the intake has nothing pending and all three rows exist. dismissButton(1) is
        // non-null once the pipe's failure row is in place.
        return window && window->get_visible() && intake->pending() == 0 && window->editor() &&
               window->outcomes().rowCount() == 3 && window->outcomes().dismissButton(1);
      },
      "the window lists the three files with their outcomes"));
  // Each row's name and state, in enqueue order: two failures, then the one waiting.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"notes.xlsx",
       "Can't review notes.xlsx \xE2\x80\x94 supported: PDF, CSV, text, and images. Save it as CSV UTF-8 in your "
       "spreadsheet program and hand it in again."},
      {"pipe.csv", "Couldn't read pipe.csv: it is not a regular file"},
      {"m.csv", "Waiting for review"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(window->outcomes().rowName(i), expected[i].first);
    EXPECT_EQ(window->outcomes().rowState(i), expected[i].second);
  }
  EXPECT_NE(window->outcomes().dismissButton(0), nullptr);
  // The item shown in the editor has no dismiss button: it leaves only through Confirm or Discard.
  EXPECT_EQ(window->outcomes().dismissButton(2), nullptr) << "an item in review is not dismissed";
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the review window is drawn with the list"));
  session.screenshot("evidence-review-outcomes");

  // Discarding the only reviewable item leaves nothing to review. The failures should keep the
  // window open.
  window->discardButton()->clicked();
  // The list still has three rows: the discarded item stays in it with a new state.
  ASSERT_TRUE(runMainLoopUntil([&] { return window->showsNothingWaiting() && window->outcomes().rowCount() == 3; },
                               "nothing waits, and the failures stay listed"));
  // The window was not hidden while failures remained listed.
  EXPECT_FALSE(hidden);
  EXPECT_EQ(window->outcomes().rowState(2), "Discarded");
  // With no reviewable item left, a button to dismiss all the failures is shown.
  EXPECT_TRUE(window->outcomes().dismissAllButton().get_visible());
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the review window is drawn with the failures"));
  session.screenshot("evidence-review-only-failures");

  // Dismissing every outcome leaves the window nothing to show.
  window->outcomes().dismissAllButton().clicked();
  ASSERT_TRUE(runMainLoopUntil([&] { return hidden; }, "dismissing them all closes the window"));
  // The center's own outcome list is emptied too, not only the window's rows.
  EXPECT_TRUE(center->outcomes().entries().get().empty());
  drainMainLoop();
}

// A click acts on the item it was shown for: Discard takes no click while
// the item is being sent, and the next item's buttons take none until it
// has been on screen a moment (the second click of a double click on
// "Confirm and save" lands on them).
TEST_F(EvidenceWindows, AClickActsOnTheItemItWasShownFor) {
  Defaults defaults(session.scratch() / "click-defaults.json", &queue);
  // One target for the fake runner to list, so both items can be confirmed to it.
  const InputRequestItem target{"run_1", "ir_1", "Week 9 review", "Acme", CapturePurpose::weeklyReviewMetrics};
  auto runner = std::make_shared<FakeEvidenceRunner>();
  runner->targets = {target};
  // sendMutex, sendGo and held keep a submission blocked inside the runner until the test lets it
  // go.
  std::mutex sendMutex;
  std::condition_variable sendGo;
  bool held = true;
  // The runner's lock is held while it sends: the test looks here meanwhile.
  std::atomic<int> sendsStarted{0};
  // Runs inside the runner's submit. It counts the start, then waits until held is false, so the
  // send stays in progress while the test clicks.
  runner->duringSubmit = [&] {
    ++sendsStarted;
    std::unique_lock lock(sendMutex);
    // The predicate is checked under the lock, so a wakeup before held turns false keeps waiting.
    sendGo.wait(lock, [&] { return !held; });
  };
  // Reads the fake runner's submission count under its own mutex, since submit runs off the main
  // thread.
  const auto submissions = [&] {
    std::lock_guard lock(runner->mutex);
    return runner->submissions.size();
  };
  // A comma decimal mark. It does not matter for these whole counts.
  auto center = LocalEvidenceCenter::create(queue, defaults, nullptr, metric_number::DecimalMark::period);
  center->setRunner(runner);
  center->setWaitingRunsAvailable(true);
  GtkEvidenceReviewWindow* window = nullptr;
  center->setWindowFactory(placedWindows(window));
  // Two items, so a second is ready to take the first one's place as soon as the first is sent.
  const auto first = LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "a.csv",
                                             {{"Visitors", "1200", "count", "2026-03-01T09:15:00Z"}});
  const auto second = LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "b.csv",
                                              {{"Visitors", "7", "count", "2026-03-01T09:15:00Z"}});
  center->enqueue(first);
  center->enqueue(second);
  // The first item shown needs no wait before Confirm takes a click, unlike the items that follow
  // it.
  ASSERT_TRUE(runMainLoopUntil([&] { return window && window->editor() && window->confirmButton()->get_sensitive(); },
                               "the first item can be confirmed at once"));
  EXPECT_TRUE(window->discardButton()->get_sensitive());

  window->confirmButton()->clicked();
  // The send has started and is now blocked inside duringSubmit.
  ASSERT_TRUE(runMainLoopUntil([&] { return sendsStarted == 1; }, "the first item is being sent"));
  // Lets the window react to the send having begun.
  drainMainLoop();
  EXPECT_FALSE(window->discardButton()->get_sensitive()) << "Discard is off while the item is sent";
  // A click on Discard during the send. The checks below show it did not remove the item.
  window->discardButton()->clicked();
  drainMainLoop();
  // The first item is still the presented one: neither the send nor the click moved the queue on.
  ASSERT_TRUE(center->presented().get());
  EXPECT_EQ(center->presented().get()->id, first.id);
  {
    // Clears held under the same mutex the waiting predicate reads, so the wakeup below cannot be
    // missed.
    std::lock_guard lock(sendMutex);
    held = false;
  }
  // Wakes the blocked submit so the first send can finish.
  sendGo.notify_all();

  // Waits until the editor shows the second item by id.
  ASSERT_TRUE(runMainLoopUntil([&] { return window->editor() && window->editor()->itemId() == second.id; },
                               "the next item takes the first one's place"));
  // Both buttons are off at first, so a click meant for the first item cannot act on the second.
  EXPECT_FALSE(window->confirmButton()->get_sensitive());
  EXPECT_FALSE(window->discardButton()->get_sensitive());
  // These clicks stand in for the second click of a double click arriving on the new item.
  window->confirmButton()->clicked();
  window->discardButton()->clicked();
  drainMainLoop();
  // Only the first item's submission exists. The early clicks sent nothing.
  EXPECT_EQ(submissions(), 1u) << "a click on the next item before it was seen sends nothing";
  ASSERT_TRUE(center->presented().get());
  // The second item is still presented, so the early Discard did not remove it either.
  EXPECT_EQ(center->presented().get()->id, second.id);

  // Confirm turns on after a delay with no further input, so the loop is run until it does.
  ASSERT_TRUE(runMainLoopUntil([&] { return window->confirmButton()->get_sensitive(); },
                               "the next item's Confirm takes clicks once it has been on screen a moment"));
  EXPECT_TRUE(window->discardButton()->get_sensitive());
  window->confirmButton()->clicked();
  // A second submission arrives once the now-sensitive Confirm is clicked.
  ASSERT_TRUE(runMainLoopUntil([&] { return submissions() == 2; }, "the next item is sent"));
  // Both items are gone, so nothing is presented.
  ASSERT_TRUE(runMainLoopUntil([&] { return !center->presented().get(); }, "nothing waits"));
  drainMainLoop();
}

// A German user's "1.234" is put to them: the row says "check this number"
// in full and offers both readings; picking one settles it.
TEST_F(EvidenceWindows, CheckAGermanNumber) {
  Defaults defaults(session.scratch() / "german-defaults.json", &queue);
  // The comma mark: "1.234" is then a thousands grouping in one reading and a decimal in the
  // other.
  auto center = LocalEvidenceCenter::create(queue, defaults, nullptr, metric_number::DecimalMark::comma);
  GtkEvidenceReviewWindow* window = nullptr;
  center->setWindowFactory(placedWindows(window));
  // The reader uses the same comma mark as the center.
  auto intake = readingIntake(queue, center, metric_number::DecimalMark::comma);
  const auto file = session.scratch() / "Bericht.txt";
  {
    std::ofstream out(file);
    // Four lines, one per row. Line one is ambiguous. Line two has a thousands point and a decimal
    // comma. Line three has a decimal comma. Line four has a long value.
    out << "Kunden: 1.234\nUmsatz: 1.234,56 USD\nBesucher 7,5\nAufrufe 3000000000 USD\n";
  }
  intake->enqueue({file});
  ASSERT_TRUE(runMainLoopUntil([&] { return window && window->get_visible() && window->editor(); },
                               "the review window shows the file"));
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the review window is drawn"));
  session.screenshot("evidence-review-check-number");
  auto* editor = window->editor();
  // One editor row for each line of the file.
  ASSERT_EQ(editor->rows().size(), 4u);
  // The second line's value keeps its decimal comma and drops the grouping point: "1.234,56"
  // becomes "1234,56".
  EXPECT_EQ(editor->rows()[1].valueText, "1234,56");
  const auto rows = editorRows(*window);
  // Exactly one scroller remains once the file list's scrollers are left out.
  ASSERT_EQ(rows.size(), 1u);
  std::vector<std::string> problems;
  // Only visible notices count, and each must be whole on screen and not cut at the rows' edge.
  for (auto* label : descendants<NoticeLabel>(*rows.front())) {
    if (!label->get_visible()) continue;
    problems.push_back(label->get_text());
    EXPECT_TRUE(wholeOnScreen(*label, *rows.front())) << label->get_text() << " is cut";
  }
  // Sorted, so the comparison does not depend on the order of rows in the tree.
  std::sort(problems.begin(), problems.end());
  // Exactly two visible notices are expected across all rows.
  EXPECT_EQ(problems, (std::vector<std::string>{"check this number", "unit needed"}));
  // A long value is shown whole in its field.
  bool longShown = false;
  for (auto* entry : descendants<Gtk::Entry>(*rows.front())) {
    // Finds the field holding the long value from the file's last line.
    if (entry->get_text() != "3000000000") continue;
    // The area where the entry draws text, which excludes its frame and padding.
    const Gdk::Rectangle area = entry->get_text_area();
    int width = 0;
    int height = 0;
    entry->get_layout()->get_pixel_size(width, height);
    // The text's laid-out width must fit that area, or some digits would scroll out of view.
    EXPECT_LE(width, area.get_width()) << "3000000000 is cut in its field";
    longShown = true;
  }
  // Fails if no field held the value, so the check above cannot pass by never running.
  EXPECT_TRUE(longShown);
  Gtk::Button* other = nullptr;
  for (auto* button : descendants<Gtk::Button>(*rows.front())) {
    // The other reading of "1.234", labelled in the comma style. If several match, the last one
    // found is used.
    if (button->get_visible() && button->get_label() == "1,234") other = button;
  }
  ASSERT_NE(other, nullptr) << "the other reading is offered";
  other->clicked();
  // The chosen reading replaces the row's value text as labelled.
  EXPECT_EQ(editor->rows()[0].valueText, "1,234");
  // Once a reading is chosen, the row no longer offers a choice.
  EXPECT_FALSE(editor->readings(0));
  // The number is settled. The row still lacks a unit, so that notice remains.
  EXPECT_EQ(editor->rowProblem(0), "unit needed");
  // The button disappears once the choice is made.
  EXPECT_FALSE(other->is_visible()) << "the choice is made";
  session.screenshot("evidence-review-number-checked");
  // Discards the item so nothing is left queued at the end.
  window->discardButton()->clicked();
  drainMainLoop();
}

// A row whose value was not taken shows what the file said under it, whole,
// until the row can be sent.
TEST_F(EvidenceWindows, WhatTheFileSaidStandsUnderARowThatAsks) {
  Defaults defaults(session.scratch() / "source-defaults.json", &queue);
  // The comma mark, matching the semicolon-separated file below.
  auto center = LocalEvidenceCenter::create(queue, defaults, nullptr, metric_number::DecimalMark::comma);
  GtkEvidenceReviewWindow* window = nullptr;
  center->setWindowFactory(placedWindows(window));
  auto intake = readingIntake(queue, center, metric_number::DecimalMark::comma);
  const auto file = session.scratch() / "Quote.csv";
  {
    std::ofstream out(file);
    // A header line, then one row whose value carries a percent sign and whose unit column says
    // USD. The test expects that value not to be taken.
    out << "Kennzahl;Wert;Einheit\nQuote;12,5 %;USD\n";
  }
  intake->enqueue({file});
  ASSERT_TRUE(runMainLoopUntil([&] { return window && window->get_visible() && window->editor(); },
                               "the review window shows the file"));
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the review window is drawn"));
  const auto rows = editorRows(*window);
  ASSERT_EQ(rows.size(), 1u);
  // The expected source label: a fixed prefix followed by the file's raw line, quoted whole.
  const std::string said = "In the file: \xE2\x80\x9CQuote;12,5 %;USD\xE2\x80\x9D";
  Gtk::Label* source = nullptr;
  for (auto* label : descendants<Gtk::Label>(*rows.front())) {
    // Matches by exact text, so a label cut or reworded would not be found.
    if (label->get_text() == said) source = label;
  }
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(source->get_visible());
  // The label must not be cut by its own width or by the rows' visible edge.
  EXPECT_TRUE(wholeOnScreen(*source, *rows.front())) << said << " is cut";
  session.screenshot("evidence-review-file-said");
  Gtk::Entry* value = nullptr;
  for (auto* entry : descendants<Gtk::Entry>(*rows.front())) {
    // The value field is found by its placeholder.
    if (entry->get_placeholder_text() == "Value") value = entry;
  }
  ASSERT_NE(value, nullptr);
  // set_text updates the row at once, so the checks below need no main-loop run.
  value->set_text("12,5");
  // With a plain "12,5" typed, the row no longer has a problem.
  EXPECT_FALSE(window->editor()->rowProblem(0));
  // The source line hides once the row can be sent.
  EXPECT_FALSE(source->get_visible()) << "the row is settled";
  window->discardButton()->clicked();
  drainMainLoop();
}

// A row under its section's scale shows the file's number and the scale,
// whole, with a button to confirm the scaled reading; the field then holds
// what is sent, a value typed there is sent as typed, and one that reads two
// ways asks.
TEST_F(EvidenceWindows, ARowUnderAScaleShowsBothNumbers) {
  Defaults defaults(session.scratch() / "scale-defaults.json", &queue);
  // The comma mark, so "4,7" reads as four point seven.
  auto center = LocalEvidenceCenter::create(queue, defaults, nullptr, metric_number::DecimalMark::comma);
  GtkEvidenceReviewWindow* window = nullptr;
  center->setWindowFactory(placedWindows(window));
  // A row with an empty value, a check notice and its raw source line, as a reader would leave it
  // under a section scale.
  EvidenceField row{"Umsatz Nord",    "", "usd", "2026-05-12T08:00:00Z", std::nullopt, "check this number",
                    "Umsatz Nord;4,7"};
  // The section scale has its label, 6 and the file's number. The test expects 4,7 under it to
  // become 4700000, which is 4.7 times a million.
  row.scale = SectionScale{"Mio. \xE2\x82\xAC", 6, "4,7"};
  center->enqueue(LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "Regionen.csv", {row}));
  ASSERT_TRUE(runMainLoopUntil([&] { return window && window->get_visible() && window->editor(); },
                               "the review window shows the rows"));
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the review window is drawn"));
  const auto rows = editorRows(*window);
  ASSERT_EQ(rows.size(), 1u);
  // The separator the window puts between digit groups.
  const std::string g = "\xE2\x80\xAF";
  // The scaled value as the window is expected to write it: 4, 700 and 000 joined by that
  // separator.
  const std::string scaled = "4" + g + "700" + g + "000";
  // The line telling what the file had and under which scale label.
  const std::string fileLine = "4,7 in the file, under \xE2\x80\x9CMio. \xE2\x82\xAC\xE2\x80\x9D";
  // Returns the first visible label in the rows with exactly this text, or null if none.
  const auto labelWith = [&](const std::string& text) -> Gtk::Label* {
    for (auto* label : descendants<Gtk::Label>(*rows.front())) {
      if (label->get_visible() && label->get_text() == text) return label;
    }
    return nullptr;
  };
  Gtk::Label* scale = labelWith(fileLine);
  ASSERT_NE(scale, nullptr) << "the file's number and its scale are shown";
  EXPECT_TRUE(wholeOnScreen(*scale, *rows.front())) << fileLine << " is cut";
  Gtk::Button* use = nullptr;
  for (auto* button : descendants<Gtk::Button>(*rows.front())) {
    if (button->get_visible() && button->get_label() == "Use " + scaled) use = button;
  }
  ASSERT_NE(use, nullptr) << "the scaled reading is offered";
  session.screenshot("evidence-review-section-scale");

  // Confirming the scaled reading settles the row and fills the value field.
  use->clicked();
  auto* editor = window->editor();
  EXPECT_FALSE(editor->rowProblem(0));
  EXPECT_FALSE(use->is_visible()) << "the reading is confirmed";
  // Still the same label widget, and still visible: confirming changes the field, not this line.
  EXPECT_EQ(labelWith(fileLine), scale) << "the line still says what the file had";
  Gtk::Entry* value = nullptr;
  for (auto* entry : descendants<Gtk::Entry>(*rows.front())) {
    if (entry->get_placeholder_text() == "Value") value = entry;
  }
  ASSERT_NE(value, nullptr);
  // The field now holds the scaled value as written above, grouped with the separator.
  EXPECT_EQ(value->get_text(), scaled) << "the field holds what is sent";
  // selectEvidenceMetrics reads the editor's rows into the metrics that would be sent.
  auto selection = selectEvidenceMetrics(editor->rows(), metric_number::DecimalMark::comma);
  ASSERT_EQ(selection.metrics.size(), 1u);
  // The scaled value, 4.7 times a million.
  EXPECT_EQ(selection.metrics[0].value, 4700000);

  // A value typed over the scaled one replaces it.
  value->set_text("5,1");
  selection = selectEvidenceMetrics(editor->rows(), metric_number::DecimalMark::comma);
  ASSERT_EQ(selection.metrics.size(), 1u);
  // 5.1 is sent as typed, with no scaling applied.
  EXPECT_EQ(selection.metrics[0].value, 5.1) << "a typed value is sent as typed";

  // Typed as a German reader would write a thousand, or an English one a
  // one: it asks which.
  value->set_text("1.000");
  // Under the comma mark "1.000" reads as a thousand or as one, so the row asks.
  EXPECT_EQ(editor->rowProblem(0), "check this number");
  Gtk::Button* one = nullptr;
  for (auto* button : descendants<Gtk::Button>(*rows.front())) {
    // The button offering the reading as one.
    if (button->get_visible() && button->get_label() == "1") one = button;
  }
  ASSERT_NE(one, nullptr) << "both readings are offered";
  // Painted again so the screenshot shows the readings just offered.
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the typed value's readings are drawn"));
  session.screenshot("evidence-review-section-scale-typed");
  one->clicked();
  // Choosing writes the reading into the field.
  EXPECT_EQ(value->get_text(), "1");
  EXPECT_FALSE(editor->rowProblem(0));
  selection = selectEvidenceMetrics(editor->rows(), metric_number::DecimalMark::comma);
  ASSERT_EQ(selection.metrics.size(), 1u);
  // The sent value is one, not a thousand, and not scaled.
  EXPECT_EQ(selection.metrics[0].value, 1);
  window->discardButton()->clicked();
  drainMainLoop();
}

// Lists one weekly review; a submission fails the test: every confirmation
// here ends before one.
class ListingRunner final : public EvidenceRunner {
 public:
  // Returns one listing each time, whatever the stop token says.
  std::vector<InputRequestItem> inputRequests(std::stop_token) override {
    return {{"run-m", "ir-1", "Weekly review", "Acme", CapturePurpose::weeklyReviewMetrics}};
  }
  // Any call fails the test: each confirmation in the test that uses this runner ends at a notice
  // before anything is sent.
  void submit(const ReviewedLocalEvidence&, const InputRequestItem&, std::stop_token, const CommitNote&) override {
    ADD_FAILURE() << "sent before the user confirmed again";
  }
  // No receipt is ever reported.
  bool receiptExists(const std::string&, const std::string&, std::stop_token) override { return false; }
};

// A German reader's review: the time the file was handed in reads as they
// write times, in their zone, and "Confirm and save" keeps its place when a
// notice appears above it (rows that would stay behind), so that the second
// click the notice asks for lands on it, also in a window with no room to
// spare.
TEST_F(EvidenceWindows, TheFilesTimeIsTheReadersAndConfirmKeepsItsPlace) {
  ::setenv("LC_ALL", "de_DE.UTF-8", 1);
  ::setenv("TZ", "Europe/Berlin", 1);
  // The locale and time zone are set above, before the window exists, so the window formats times
  // with them.
  Defaults defaults(session.scratch() / "layout-defaults.json", &queue);
  auto center = LocalEvidenceCenter::create(queue, defaults, nullptr, metric_number::DecimalMark::comma);
  // The listing runner fails the test if anything is sent.
  center->setRunner(std::make_shared<ListingRunner>());
  center->setWaitingRunsAvailable(true);
  GtkEvidenceReviewWindow* window = nullptr;
  center->setWindowFactory(placedWindows(window));
  // Seven rows in all: this one and the six added below. That is enough rows to fill a small
  // window.
  std::vector<EvidenceField> rows{{"Umsatz", "4,7", "usd", "2026-12-17T04:25:08Z"}};
  for (const char* label : {"Besucher", "Kunden", "Bestellungen", "Retouren", "Abonnements", "Kündigungen"}) {
    // Each added row has a unit written out in German.
    rows.push_back({label, "12", "Stück", "2026-12-17T04:25:08Z"});
  }
  auto item = LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "umsatz.csv", rows);
  // The hand-in time in UTC. In the Berlin zone in winter it shows an hour later, 05:25.
  item.capturedAt = "2026-12-17T04:25:08Z";
  center->enqueue(item);
  ASSERT_TRUE(runMainLoopUntil(
      [&] { return window && window->get_visible() && window->editor() && window->confirmButton()->get_sensitive(); },
      "the review window shows the file and its weekly review"));
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the review window is drawn"));

  std::vector<std::string> texts;
  // Collects the text of every visible label in the window.
  for (auto* label : descendants<Gtk::Label>(*window)) {
    if (label->get_visible()) texts.push_back(label->get_text());
  }
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
    // Some label must hold both the German-style date and the local time.
    return text.find("17.12.2026") != std::string::npos && text.find("05:25") != std::string::npos;
  })) << ::testing::PrintToString(texts);
  // The stored UTC string must appear in no visible label.
  EXPECT_FALSE(std::count(texts.begin(), texts.end(), item.capturedAt)) << "the raw time is shown";

  // As small as it goes: the notice has no spare room to take.
  window->resize(1, 1);
  // The window manager applies the size asynchronously, so the test waits until the height is
  // under the bound.
  ASSERT_TRUE(runMainLoopUntil([&] { return window->get_height() < 680; }, "the window is made small"));
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the small review window is drawn"));
  // Confirm's top-left corner in the window's coordinates, so a layout shift above it shows as a
  // different pair.
  const auto confirmAt = [&] {
    int x = 0;
    int y = 0;
    window->confirmButton()->translate_coordinates(*window, 0, 0, x, y);
    return std::pair(x, y);
  };
  // Taken before the click, with the small window drawn.
  const auto before = confirmAt();
  // The first click does not send. It sets a notice asking the user to confirm again.
  window->confirmButton()->clicked();
  // Read right after the click: the center sets the notice without a main-loop run.
  const auto notice = center->reviewNotice().get();
  ASSERT_TRUE(notice);
  EXPECT_NE(notice->find("confirm again"), std::string::npos) << *notice;
  ASSERT_TRUE(runMainLoopUntil(
      [&] {
        const auto notices = descendants<NoticeLabel>(*window);
        return std::any_of(notices.begin(), notices.end(), [&](NoticeLabel* shown) {
          // The notice label must show the same text, be mapped and have real height. A label
          // allocated one pixel tall would hide it yet pass the other checks.
          return shown->get_mapped() && shown->notice() == notice && shown->get_allocated_height() > 1;
        });
      },
      "the notice shows"));
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the review window is drawn with the notice"));
  // Confirm is still at the same spot, so a second click aimed where the first landed still hits
  // it.
  EXPECT_EQ(confirmAt(), before) << "Confirm moved when the notice appeared";
  session.screenshot("evidence-review-notice-above-confirm");
  // Discards the item so no confirmation is left pending and nothing reaches the listing runner.
  center->discard(test::shownId(*center));
  drainMainLoop();
}

}  // namespace
}  // namespace bv::test
