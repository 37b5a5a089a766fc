/*
 * Tests the quick capture controller, the panel model, the drop feedback wording, the intent entry
 * point and where the panel is placed. FakeHotKey stands in for the global shortcut: it counts
 * grabs and releases, keeps the press callback, and can answer later through a report callback.
 * FakePanel records each show and hide in a PanelLog owned by the fixture. The ManualMainQueue
 * runs queued work only on drain() or advance(), so each test decides when presses, saves and
 * timed hides take effect. The controller is made through create(), given a panel factory and
 * attached with callbacks for the current workspace and for opening a workspace query. The panel
 * model follows two observables the fixture sets.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "evidence/screen_capture_center.h"
#include "quickcapture/quick_capture_controller.h"
#include "quickcapture/quick_capture_intent.h"
#include "quickcapture/quick_capture_panel_model.h"
#include "support/manual_main_queue.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

// grab fails with a fixed reason while taken is set; otherwise it keeps the callback so a test can
// call pressed() as a key press. release clears it.
class FakeHotKey final : public GlobalHotKey {
 public:
  std::optional<std::string> unavailableReason() override { return unavailable; }
  std::optional<std::string> grab(std::function<void()> p) override {
    ++grabs;
    if (taken) return "another application holds it";
    pressed = std::move(p);
    return std::nullopt;
  }
  void release() override {
    ++releases;
    pressed = nullptr;
  }
  // When later is set, the grab's return value is not the final answer: the desktop's verdict
  // arrives through the callback stored by setReport.
  bool answersLater() const override { return later; }
  void setReport(std::function<void(const HotKeyReport&)> r) override { report = std::move(r); }
  std::optional<std::string> unavailable;
  // A desktop that binds the shortcut itself and answers through `report`.
  bool later = false;
  std::function<void(const HotKeyReport&)> report;
  bool taken = false;
  int grabs = 0;
  int releases = 0;
  std::function<void()> pressed;
};

// The log is kept outside the panels so its counts survive every FakePanel that any controller in
// a test creates.
struct PanelLog {
  int shown = 0;
  int restored = 0;
  int dismissed = 0;
  bool visible = false;
};

class FakePanel final : public QuickCapturePanel {
 public:
  explicit FakePanel(PanelLog& log) : log_(log) {}
  void show() override {
    ++log_.shown;
    log_.visible = true;
  }
  // hide(true) is counted as restored, with focus handed back, and hide(false) as dismissed.
  void hide(bool restoreFocus) override {
    ++(restoreFocus ? log_.restored : log_.dismissed);
    log_.visible = false;
  }
  bool isVisible() const override { return log_.visible; }
  std::optional<std::string> noteLeft() const override { return std::nullopt; }

 private:
  PanelLog& log_;
};

class QuickCaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    // The factory is installed before any test calls show, so every panel the controller makes
    // writes to the fixture's log.
    controller.setPanelFactory([this](QuickCaptureController&) { return std::make_unique<FakePanel>(panel); });
  }
  void attach() {
    // workspaceSlug reads the fixture's observable at call time, and openWorkspaceQuery records
    // each query so tests can compare the last one.
    controller.attach({
        .workspaceSlug = [this] { return workspace.get(); },
        .openWorkspaceQuery =
            [this](const std::string& subpath, const std::vector<QueryItem>& query) {
              opened.push_back({subpath, query});
            },
    });
  }
  std::vector<std::string> texts(const std::vector<QuickCaptureEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.text);
    return out;
  }

  test::TempDir dir;
  ManualMainQueue queue;
  Defaults defaults{dir.path() / "defaults.json"};
  FakeHotKey hotKey;
  PanelLog panel;
  // The test holds the shared_ptr so it can reset it and destroy the controller while a press is
  // still queued.
  std::shared_ptr<QuickCaptureController> shared =
      QuickCaptureController::create(queue, defaults, dir.path() / "outbox.json", hotKey);
  QuickCaptureController& controller = *shared;
  // What the panel follows of the app: the published capture availability
  // and the workspace captures go to.
  Observable<std::optional<std::string>> captureBlocked{queue, std::nullopt};
  Observable<std::optional<std::string>> workspace{queue, std::nullopt};
  QuickCapturePanelModel::Followed followed() { return {captureBlocked, workspace}; }
  std::vector<QuickCaptureQuery> opened;
};

TEST_F(QuickCaptureTest, HotKeyFollowsTheSetting) {
  attach();
  // No stored setting counts as enabled, so attach grabs once.
  EXPECT_EQ(hotKey.grabs, 1) << "never written counts as on";
  EXPECT_TRUE(controller.hotKeyActive().get());
  controller.setHotKeyEnabled(true);
  EXPECT_EQ(hotKey.grabs, 1) << "enabling twice grabs once";
  controller.setHotKeyEnabled(false);
  // Turning the shortcut off stores false in the defaults file and releases the key.
  EXPECT_EQ(defaults.boolean(QuickCaptureController::kHotKeyEnabledKey), false);
  EXPECT_EQ(hotKey.releases, 1);
  EXPECT_FALSE(controller.hotKeyActive().get());
  controller.setHotKeyEnabled(true);
  EXPECT_EQ(hotKey.grabs, 2);

  // Each press toggles the panel, after the press has been handled.
  hotKey.pressed();
  EXPECT_EQ(panel.shown, 0);
  queue.drain();
  EXPECT_TRUE(panel.visible);
  hotKey.pressed();
  queue.drain();
  EXPECT_FALSE(panel.visible);
  EXPECT_EQ(panel.restored, 1);

  // A press still queued when quick capture has gone reaches nothing.
  hotKey.pressed();
  // Once the controller is destroyed, the still-queued press finds nothing to show, so shown stays
  // at 1.
  shared.reset();
  queue.drain();
  EXPECT_EQ(panel.shown, 1);
}

TEST_F(QuickCaptureTest, AShortcutThatCannotBeHeldIsNeverShownAsOn) {
  // The grab is refused, so the shortcut is not active and the problem is the grab's own reason,
  // while the stored setting stays on.
  hotKey.taken = true;
  attach();
  EXPECT_FALSE(controller.hotKeyActive().get());
  EXPECT_EQ(controller.hotKeyProblem().get(), "another application holds it");
  EXPECT_TRUE(controller.isHotKeyEnabled()) << "the setting stays as the user set it";

  hotKey.taken = false;
  // With unavailable set, enabling does not try a grab (grabs stays 1), and the problem becomes
  // the unavailability reason. Turning the shortcut off then clears the problem.
  hotKey.unavailable = "Global shortcuts need an X11 session.";
  controller.setHotKeyEnabled(true);
  EXPECT_EQ(hotKey.grabs, 1);
  EXPECT_EQ(controller.hotKeyProblem().get(), "Global shortcuts need an X11 session.");
  controller.setHotKeyEnabled(false);
  EXPECT_FALSE(controller.hotKeyProblem().get());
}

// A desktop that binds the shortcut itself: on only once it says so, named
// as it names the key and named by no key otherwise; a key it has not
// assigned yet, a refusal and a
// desktop without global shortcuts are each said; an answer to a grab
// released since changes nothing.
TEST_F(QuickCaptureTest, AShortcutTheDesktopBindsIsOnOnlyOnceBound) {
  using Phase = HotKeyStatus::Phase;
  // With a desktop that answers later, attach leaves the status waiting, with kWaitingForDesktop
  // as the problem, until a report arrives.
  hotKey.later = true;
  attach();
  EXPECT_EQ(controller.hotKeyStatus().get().phase, Phase::waiting);
  EXPECT_FALSE(controller.hotKeyActive().get());
  EXPECT_EQ(controller.hotKeyProblem().get(), QuickCaptureController::kWaitingForDesktop);
  struct Case {
    HotKeyReport report;
    HotKeyStatus status;
    std::optional<std::string> problem;
  };
  // Each report maps to a status and a problem. Bound with a trigger means held and named by it.
  // Bound with an empty trigger means notHeld with kNoKeyAssigned. A refusal means notHeld with
  // the desktop's message. The unsupported flag means unsupported.
  const Case cases[] = {
      {{true, "Ctrl+Alt+Q", std::nullopt, false}, {Phase::held, "Ctrl+Alt+Q"}, std::nullopt},
      {{true, "", std::nullopt, false}, {Phase::notHeld, ""}, QuickCaptureController::kNoKeyAssigned},
      {{false, "", "The desktop did not bind the shortcut.", false},
       {Phase::notHeld, ""},
       "The desktop did not bind the shortcut."},
      {{false, "", "No global shortcuts here.", true}, {Phase::unsupported, ""}, "No global shortcuts here."},
  };
  for (const auto& c : cases) {
    controller.setHotKeyEnabled(true);
    hotKey.report(c.report);
    EXPECT_EQ(controller.hotKeyStatus().get(), c.status) << c.report.trigger;
    EXPECT_EQ(controller.hotKeyProblem().get(), c.problem);
    EXPECT_EQ(controller.hotKeyActive().get(), c.status.phase == Phase::held);
  }
  EXPECT_EQ(hotKey.grabs, 2) << "a desktop that let go of it is asked again when switched on";

  // A report that arrives after the shortcut was switched off is ignored: the status stays off and
  // nothing is active.
  controller.setHotKeyEnabled(true);
  controller.setHotKeyEnabled(false);
  hotKey.report({true, "Ctrl+Alt+Q", std::nullopt, false});
  EXPECT_EQ(controller.hotKeyStatus().get().phase, Phase::off);
  EXPECT_FALSE(controller.hotKeyActive().get());
}

TEST_F(QuickCaptureTest, EntriesOpenInTheWorkspaceAsOneQueryItem) {
  attach();
  // The text holds query delimiters and an escape-like sequence. Each case expects it as one raw
  // item value, prefixed by kind, with tasks going to "/tasks" and notes and questions to the
  // workspace root.
  const std::string hostile = "a&b=c#d+e %20";
  const std::vector<std::pair<QuickCaptureKind, QuickCaptureQuery>> cases = {
      {QuickCaptureKind::task, {"/tasks", {{"ask", "Add this task to my board: " + hostile}}}},
      {QuickCaptureKind::note, {"", {{"ask", "Save this note to my workspace: " + hostile}}}},
      {QuickCaptureKind::question, {"", {{"ask", hostile}}}},
  };
  for (const auto& [kind, query] : cases) {
    controller.show();
    controller.openInBrivanta(QuickCaptureEntry{"qc_1", kind, hostile, std::nullopt, "2026-03-01T09:15:00Z"});
    EXPECT_EQ(opened.back(), query);
    EXPECT_FALSE(panel.visible);
  }
  // Each open hides the panel without restoring focus, so all three hides count as dismissed.
  EXPECT_EQ(panel.dismissed, 3) << "the workspace comes forward, so the focus is not handed back";
  EXPECT_EQ(panel.restored, 0);
}

TEST_F(QuickCaptureTest, HUDSavesLocallyAndHidesShortlyAfter) {
  // The workspace is set before attach so the saved entry takes its slug.
  workspace.set("acme");
  attach();
  QuickCapturePanelModel hud(queue, controller, {}, followed());
  controller.show();
  // Blank text cannot be saved, leaves no note to lose, and submit writes nothing.
  hud.text().set("   ");
  EXPECT_FALSE(hud.canSave());
  EXPECT_FALSE(hud.noteLeft()) << "blank text is no note to lose at quit";
  hud.submit(false);
  controller.outbox().flushPendingWrites();
  EXPECT_TRUE(controller.outbox().entries().get().empty()) << "blank text saves nothing";

  hud.setKind(QuickCaptureKind::note);
  hud.text().set("  Call Ana back \n");
  ASSERT_TRUE(hud.canSave());
  EXPECT_EQ(hud.noteLeft(), "Call Ana back") << "typed and not saved: quitting loses it";
  hud.submit(false);
  controller.outbox().flushPendingWrites();
  const auto entries = controller.outbox().entries().get();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, "Call Ana back");
  EXPECT_EQ(entries[0].kind, QuickCaptureKind::note);
  EXPECT_EQ(entries[0].workspaceSlug, "acme");
  EXPECT_EQ(hud.text().get(), "");
  EXPECT_FALSE(hud.noteLeft()) << "saved, nothing is left in the panel";
  EXPECT_EQ(hud.feedback().get(), "Saved to local outbox.");
  // The hide after a plain save lands between 0.69 and 0.71 seconds after it: at 0.69 the panel is
  // still up, and 0.02 later it is hidden with focus restored.
  queue.advance(0.69);
  EXPECT_TRUE(panel.visible);
  queue.advance(0.02);
  EXPECT_FALSE(panel.visible);
  EXPECT_EQ(panel.restored, 1);

  // A paste longer than the outbox keeps is saved cut, and the panel says so.
  hud.text().set(std::string(4001, 'x'));
  hud.submit(false);
  controller.outbox().flushPendingWrites();
  EXPECT_EQ(controller.outbox().entries().get().front().text.size(), 4000u);
  EXPECT_EQ(hud.feedback().get(), "Saved to local outbox, cut to its first 4000 characters.");
}

// A text longer than a capture keeps is said to be cut while it is in the
// panel, before either button saves or opens it: by characters, not bytes,
// and not for white space the save trims anyway.
TEST_F(QuickCaptureTest, HUDSaysWhereALongTextIsCutBeforeItIsSaved) {
  attach();
  QuickCapturePanelModel hud(queue, controller, {}, followed());
  std::string accented;
  for (int i = 0; i < 4000; ++i) accented += "\xC3\xA9";
  // The notice counts characters, not bytes: 4000 two-byte characters (8000 bytes) are not cut,
  // and trailing white space, which the save trims, does not count.
  const struct {
    const char* name;
    std::string text;
    bool cut;
  } cases[] = {
      {"as long as it keeps", std::string(4000, 'x'), false},
      {"one more", std::string(4001, 'x'), true},
      {"a long paste", std::string(100000, 'x'), true},
      {"4000 characters of two bytes", accented, false},
      {"white space after", std::string(4000, 'x') + " \n\n  ", false},
  };
  for (const auto& c : cases) {
    hud.text().set(c.text);
    EXPECT_EQ(hud.cutNotice(),
              c.cut ? std::optional<std::string>("This is longer than 4000 characters: only its first 4000 are kept.")
                    : std::nullopt)
        << c.name;
  }
}

TEST_F(QuickCaptureTest, HUDKeepsANoticeUpUntilReadOrDismissed) {
  attach();
  QuickCapturePanelModel hud(queue, controller, {}, followed());
  // A cut text: the panel stays while the notice can be read.
  controller.show();
  hud.text().set(std::string(4001, 'x'));
  hud.submit(false);
  // A cut notice keeps the panel up for kNoticeSeconds instead of the short save delay: visible
  // 0.1 before that time, hidden 0.1 after.
  queue.advance(QuickCapturePanelModel::kNoticeSeconds - 0.1);
  EXPECT_TRUE(panel.visible) << "the notice about the cut is still up";
  queue.advance(0.2);
  EXPECT_FALSE(panel.visible);

  // Escape dismisses it at once, and no late hide follows the next showing.
  controller.show();
  // appeared() marks a new showing. Escape hides the panel at once, and the hide scheduled for the
  // notice must not fire during the next showing.
  hud.appeared();
  hud.text().set(std::string(4001, 'y'));
  hud.submit(false);
  hud.escape();
  EXPECT_FALSE(panel.visible);
  controller.show();
  hud.appeared();
  queue.advance(QuickCapturePanelModel::kNoticeSeconds + 1);
  EXPECT_TRUE(panel.visible) << "the hide of the dismissed notice was dropped";

  // Shown again while a hide is pending: it stays.
  hud.text().set("short");
  hud.submit(false);
  // The save schedules a hide, but the panel appearing again after it keeps the panel up past that
  // delay.
  hud.appeared();
  queue.advance(1);
  EXPECT_TRUE(panel.visible);

  // A write that fails right after a plain save keeps the panel up to say so:
  // the outbox's folder is a file.
  const auto folder = dir.path() / "outbox-folder";
  std::ofstream(folder) << "not a folder";
  const auto failingShared = QuickCaptureController::create(queue, defaults, folder / "outbox.json", hotKey);
  QuickCaptureController& failing = *failingShared;
  failing.setPanelFactory([this](QuickCaptureController&) { return std::make_unique<FakePanel>(panel); });
  failing.attach({});
  QuickCapturePanelModel failingHUD(queue, failing, {}, followed());
  failing.show();
  failingHUD.appeared();
  failingHUD.text().set("kept in memory");
  failingHUD.submit(false);
  failing.outbox().flushPendingWrites();
  queue.drain();
  ASSERT_TRUE(failing.outbox().writeFailure().get());
  queue.advance(QuickCapturePanelModel::kNoticeSeconds - 0.5);
  EXPECT_TRUE(panel.visible) << "the failed write is shown, not hidden after "
                             << QuickCapturePanelModel::kHideAfterSaveSeconds << " s";
  queue.advance(1);
  EXPECT_FALSE(panel.visible);
}

TEST_F(QuickCaptureTest, HUDNamesTheShortcutOnlyWhileItIsHeld) {
  struct Case {
    const char* name;
    bool enabled;
    bool taken;
    std::optional<std::string> unavailable;
    std::optional<std::string> label;
  };
  // A label is given only when the shortcut is enabled, the grab succeeds and no unavailability is
  // reported. Each case uses its own defaults file so one case's setting cannot leak into the
  // next.
  const Case cases[] = {
      {"on", true, false, std::nullopt, "Super+Shift+."},
      {"turned off", false, false, std::nullopt, std::nullopt},
      {"taken by another application", true, true, std::nullopt, std::nullopt},
      {"no X11 session", true, false, "Global shortcuts need an X11 session.", std::nullopt},
  };
  for (const auto& c : cases) {
    FakeHotKey key;
    key.taken = c.taken;
    key.unavailable = c.unavailable;
    Defaults settings{dir.path() / (std::string(c.name) + ".json")};
    const auto ownShared = QuickCaptureController::create(queue, settings, dir.path() / "shortcut-outbox.json", key);
    QuickCaptureController& own = *ownShared;
    own.setPanelFactory([this](QuickCaptureController&) { return std::make_unique<FakePanel>(panel); });
    // The setting is stored before attach, so attach applies each case's on or off.
    own.setHotKeyEnabled(c.enabled);
    own.attach({});
    QuickCapturePanelModel hud(queue, own, {}, followed());
    EXPECT_EQ(hud.shortcutLabel(), c.label) << c.name;
  }
}

// Pairing while the panel is open: its capture button and its workspace
// follow what the app publishes, and a save goes to the workspace shown.
TEST_F(QuickCaptureTest, HUDFollowsTheAppsCaptureAvailabilityAndWorkspaceWhileOpen) {
  attach();
  // Capture is blocked before the model is built. The model follows later changes live, and the
  // save uses the workspace set afterwards.
  captureBlocked.set(screen_capture_texts::kNeedsPairing);
  QuickCapturePanelModel hud(queue, controller, {}, followed());
  controller.show();
  EXPECT_FALSE(hud.canCaptureScreen());
  EXPECT_EQ(hud.captureScreenUnavailableReason(), std::string(screen_capture_texts::kNeedsPairing));
  EXPECT_EQ(hud.workspaceSlug(), std::nullopt);

  captureBlocked.set(std::nullopt);
  workspace.set("acme");
  EXPECT_TRUE(hud.canCaptureScreen());
  EXPECT_EQ(hud.workspaceSlug(), "acme");
  hud.text().set("After pairing");
  hud.submit(false);
  controller.outbox().flushPendingWrites();
  ASSERT_EQ(controller.outbox().entries().get().size(), 1u);
  EXPECT_EQ(controller.outbox().entries().get()[0].workspaceSlug, "acme");
}

TEST_F(QuickCaptureTest, HUDCaptureAndOpenGoesToTheBoard) {
  attach();
  QuickCapturePanelModel hud(queue, controller, {}, followed());
  hud.text().set("Ship it");
  // submit(true) opens the text in the workspace instead of only saving it. With no kind chosen,
  // it goes to the board as a task.
  hud.submit(true);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], (QuickCaptureQuery{"/tasks", {{"ask", "Add this task to my board: Ship it"}}}));
}

TEST_F(QuickCaptureTest, HUDListsTheWorkspacesEntries) {
  attach();
  QuickCapturePanelModel hud(queue, controller, {}, followed());
  auto& outbox = controller.outbox();
  outbox.add(QuickCaptureKind::task, "other", std::string("beta"));
  for (int i = 0; i < 6; ++i) outbox.add(QuickCaptureKind::task, "acme " + std::to_string(i), std::string("acme"));
  outbox.add(QuickCaptureKind::task, "none", std::nullopt);
  outbox.flushPendingWrites();
  // With no workspace, all eight entries count. With one set, seven do: its six plus the slugless
  // entry, which is listed first as the newest.
  EXPECT_EQ(hud.outboxHeader(), "LOCAL OUTBOX (8)") << "no workspace known: every entry";
  workspace.set("acme");
  EXPECT_EQ(hud.outboxHeader(), "LOCAL OUTBOX (7)");
  EXPECT_EQ(texts(hud.listedEntries()).front(), "none");
  // clearOutbox empties the whole outbox, including the other workspace's entry.
  hud.clearOutbox();
  outbox.flushPendingWrites();
  EXPECT_TRUE(outbox.entries().get().empty()) << "clear empties other workspaces too";
}

TEST_F(QuickCaptureTest, HUDScreenCaptureAndDrops) {
  attach();
  int captures = 0;
  std::vector<std::filesystem::path> reviewed;
  std::vector<LocalFileIntake::Settled> answers;
  QuickCapturePanelModel hud(queue, controller,
                             {.beginScreenCapture = [&] { ++captures; },
                              .reviewFiles =
                                  [&](const auto& files, LocalFileIntake::Settled settled) {
                                    reviewed.insert(reviewed.end(), files.begin(), files.end());
                                    answers.push_back(std::move(settled));
                                  }},
                             followed());
  controller.show();
  // A desktop that cannot capture: the button says why, and a press does nothing.
  captureBlocked.set(screen_capture_texts::kNeedsPortal);
  hud.captureScreen();
  EXPECT_EQ(captures, 0);
  EXPECT_EQ(hud.captureScreenUnavailableReason(), std::string(screen_capture_texts::kNeedsPortal));
  captureBlocked.set(std::nullopt);
  EXPECT_EQ(hud.captureScreenUnavailableReason(), std::nullopt);
  hud.captureScreen();
  EXPECT_EQ(captures, 1);
  EXPECT_EQ(panel.dismissed, 1);

  // An empty drop is refused. The three files are handed to reviewFiles in one call, the panel is
  // dismissed, and the feedback says "Reading" until the stored Settled callback delivers the
  // tally.
  EXPECT_FALSE(hud.handleFileDrop({}));
  EXPECT_TRUE(hud.handleFileDrop({"/tmp/a.pdf", "/tmp/b\n.csv", "/tmp/c.txt"}));
  EXPECT_EQ(reviewed.size(), 3u) << "the files of a drop are handed in together, once";
  EXPECT_FALSE(panel.visible) << "the review comes forward with the files: the panel closes";
  EXPECT_EQ(panel.dismissed, 2) << "the focus stays with the review";
  ASSERT_EQ(answers.size(), 1u);
  // Nothing is said of the outcome before each file has one.
  EXPECT_EQ(hud.feedback().get(), "Reading 3 files\xE2\x80\xA6");
  answers[0]({.queued = 1, .alreadyWaiting = 1, .refused = 1});
  EXPECT_EQ(hud.feedback().get(),
            "Queued 1 of 3 files for review; 1 was already waiting, 1 couldn\xE2\x80\x99t be reviewed.");
  // A later drop's line is not replaced by an earlier drop's outcome.
  EXPECT_TRUE(hud.handleFileDrop({"/tmp/b\n.csv"}));
  EXPECT_TRUE(hud.handleFileDrop({"/tmp/d.csv"}));
  answers[1]({.queued = 1});
  EXPECT_EQ(hud.feedback().get(), "Reading d.csv\xE2\x80\xA6");
  answers[2]({.queued = 1});
  EXPECT_EQ(hud.feedback().get(),
            "Queued \xE2\x80\x9C"
            "d.csv\xE2\x80\x9D for review.");
  // A web address dragged from a browser is refused with a sentence, alone
  // or beside files.
  EXPECT_FALSE(hud.handleFileDrop({}, 1));
  EXPECT_EQ(hud.feedback().get(),
            "A web address can\xE2\x80\x99t be reviewed: only files on this computer can. Save the page as a PDF, "
            "then drop that file.");
  EXPECT_TRUE(hud.handleFileDrop({"/tmp/e.csv"}, 2));
  answers.back()({.queued = 1});
  EXPECT_EQ(hud.feedback().get(),
            "Queued \xE2\x80\x9C"
            "e.csv\xE2\x80\x9D for review. " +
                webAddressRefusal(2));
  // A new showing clears the feedback line.
  hud.appeared();
  EXPECT_FALSE(hud.feedback().get());
}

TEST_F(QuickCaptureTest, HUDDropAnsweredAfterThePanelWentIsDropped) {
  attach();
  LocalFileIntake::Settled answer;
  QuickCapturePanelModel::Actions actions;
  // The Settled callback is kept, and the model is destroyed before it is called; the call must
  // not touch the destroyed model.
  actions.reviewFiles = [&](const auto&, LocalFileIntake::Settled settled) { answer = std::move(settled); };
  auto hud = std::make_unique<QuickCapturePanelModel>(queue, controller, std::move(actions), followed());
  ASSERT_TRUE(hud->handleFileDrop({"/tmp/a.csv"}));
  hud.reset();
  ASSERT_TRUE(answer);
  answer({.queued = 1});  // touches nothing of the model (the sanitizer would say)
}

TEST(DropFeedback, SaysHowManyWereQueuedAndWhatBecameOfTheOthers) {
  struct Case {
    std::size_t count;
    LocalFileIntake::Tally tally;
    std::string said;
  };
  const std::string quoted =
      "\xE2\x80\x9C"
      "a.csv\xE2\x80\x9D";
  // A single file is named in quotes, and several are counted. "of N" appears when only some were
  // queued, "none of the" when none were, and the other outcomes follow after a semicolon.
  const Case cases[] = {
      {1, {.queued = 1}, "Queued " + quoted + " for review."},
      {1, {.alreadyWaiting = 1}, quoted + " is already waiting for review."},
      {1, {.refused = 1}, "Couldn\xE2\x80\x99t review " + quoted + " \xE2\x80\x94 the review window says why."},
      {3, {.queued = 3}, "Queued 3 files for review."},
      {3, {.queued = 2, .refused = 1}, "Queued 2 of 3 files for review; 1 couldn\xE2\x80\x99t be reviewed."},
      {3,
       {.alreadyWaiting = 2, .refused = 1},
       "Queued none of the 3 files for review; 2 were already waiting, 1 couldn\xE2\x80\x99t be reviewed."},
  };
  for (const auto& c : cases) EXPECT_EQ(dropFeedback(c.count, c.count == 1 ? "a.csv" : "", c.tally), c.said);
}

TEST_F(QuickCaptureTest, IntentAddsATask) {
  auto& outbox = controller.outbox();
  // Blank text is refused with its own sentence. Otherwise a task is saved with or without a slug,
  // and the newest comes first.
  EXPECT_EQ(performQuickCaptureIntent(outbox, std::string("acme"), " \n "), "Nothing to capture.");
  EXPECT_EQ(performQuickCaptureIntent(outbox, std::string("acme"), "Draft the memo"),
            "Saved to Brivanta Quick Capture.");
  EXPECT_EQ(performQuickCaptureIntent(outbox, std::nullopt, "No slug"), "Saved to Brivanta Quick Capture.");
  outbox.flushPendingWrites();
  const auto entries = outbox.entries().get();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].text, "No slug");
  EXPECT_FALSE(entries[0].workspaceSlug);
  EXPECT_EQ(entries[1].workspaceSlug, "acme");
  EXPECT_EQ(entries[1].kind, QuickCaptureKind::task);
}

}  // namespace
}  // namespace bv

#include "quickcapture/panel_placement.h"

namespace bv {
namespace {

// The panel is centred horizontally: (1440 − 520) / 2 = 460, and on the offset screen 1920 + (1280
// − 520) / 2 = 2300. It sits 120 below the work area's top (0 + 120, 30 + 120 = 150) unless that
// would bring its bottom within 40 of the area's bottom: for a 400-high area, the bottom edge is
// at 400 − 40 = 360.
TEST(QuickCapturePanelPlacement, CentredBelowTheTopAndAboveTheBottom) {
  // A 1440 × 875 work area starting 25 from the top of the screen.
  EXPECT_EQ(quickCapturePanelOrigin({0, 0, 1440, 875}, 520, 300), (ScreenPoint{460, 120}));
  // Only 400 high: the bottom edge sits 40 above the work area's bottom.
  const auto low = quickCapturePanelOrigin({0, 0, 1440, 400}, 520, 300);
  EXPECT_EQ(low.y + 300, 360);
  EXPECT_EQ(quickCapturePanelOrigin({1920, 30, 1280, 1024}, 520, 300), (ScreenPoint{2300, 150}));
}

}  // namespace
}  // namespace bv
