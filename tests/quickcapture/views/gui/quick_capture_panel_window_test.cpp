// The quick capture panel on a display of the test's own: files dropped on
// it from another window, and the panel opened by its global shortcut and by
// a button, saving to the outbox. Each screen is photographed for a person
// to look at.
#include <gtest/gtest.h>
#include <gtkmm.h>

// After gtkmm: Xlib defines names gtkmm uses.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "core/json/codec.h"
#include "evidence/drawn_fixtures.h"
#include "evidence/views/gui/evidence_windows_fixture.h"
#include "platform/linux/x11/x11_global_hot_key.h"
#include "platform/linux/x11/x11_support.h"
#include "quickcapture/no_global_hot_key.h"
#include "quickcapture/views/quick_capture_panel_window.h"
#include "support/gtk/main_loop.h"

namespace bv::test {
namespace {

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

// Whether the X server sends the keys to `window` now: GTK hears of it
// later, and may still think so of a window that had them.
bool keysGoTo(const std::string& display, Gtk::Window& window) {
  if (!window.get_window()) return false;
  gdk_display_sync(gdk_display_get_default());
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  Window focus = None;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  XCloseDisplay(d);
  return focus == x11WindowId(window.get_window()->gobj());
}

// Super+Shift+., the global quick capture shortcut.
void pressShortcut(const std::string& display) { pressChord(display, {XK_Super_L, XK_Shift_L, XK_period}); }

// The screen position of a point of a widget on screen.
std::pair<int, int> onScreen(Gtk::Widget& widget, int x, int y) {
  int inTop = 0, topX = 0, topY = 0, inTopY = 0;
  widget.translate_coordinates(*widget.get_toplevel(), x, y, inTop, inTopY);
  widget.get_toplevel()->get_window()->get_origin(topX, topY);
  return {topX + inTop, topY + inTopY};
}

using QuickCapturePanelOnScreen = OwnDisplayTest;

// Three files dragged from another window by a person's pointer and
// dropped once on the quick capture panel: the source is a real toolkit
// drag source, which answers every request for the drop's data. The panel
// hands the files in once, the drop is finished once, the list shows three
// entries, and the panel says how many were queued and refused.
TEST_F(QuickCapturePanelOnScreen, DropFilesFromAnotherWindow) {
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
  // The review came forward with the files: the panel does not stand in front of it.
  EXPECT_FALSE(panel->get_visible());
  ASSERT_TRUE(window);
  source.hide();
  ASSERT_TRUE(runMainLoopUntilPainted(*window, "the review is drawn with the dropped files"));
  session.screenshot("quick-capture-drop");
  window->hide();
  drainMainLoop();
}

// The panel opened by its global shortcut and by a button, saving to the
// outbox; a failed write and a shortcut another client holds are shown.
TEST_F(QuickCapturePanelOnScreen, ByShortcutAndButton) {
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
  // A paste longer than a capture keeps is said to be cut where it is typed.
  panel->editor().get_buffer()->set_text(std::string(100000, 'x'));
  ASSERT_TRUE(runMainLoopUntil([&] { return panel->cutNotice().get_mapped(); }, "the cut is said"));
  EXPECT_EQ(panel->cutNotice().get_text(), "This is longer than 4000 characters: only its first 4000 are kept.");
  panel->editor().get_buffer()->set_text("  Follow up with Ana about the Q3 numbers  ");
  ASSERT_TRUE(runMainLoopUntil([&] { return !panel->cutNotice().get_visible(); }, "a short text is not cut"));
  ASSERT_TRUE(panel->saveButton().get_sensitive());
  ASSERT_TRUE(runMainLoopUntilPainted(*panel, "the panel is drawn"));
  // The camera stands apart from its title.
  const auto* captureContent = dynamic_cast<const Gtk::Box*>(panel->captureButton().get_child());
  ASSERT_NE(captureContent, nullptr);
  const auto parts = captureContent->get_children();
  ASSERT_EQ(parts.size(), 2u);
  const Gtk::Allocation icon = parts.front()->get_allocation();
  EXPECT_GE(parts.back()->get_allocation().get_x() - (icon.get_x() + icon.get_width()),
            QuickCapturePanelWindow::kIconSpacing);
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

// Escape, as the close box in the panel's header, hides the panel and keeps
// the typed note for the next showing, unsaved.
TEST_F(QuickCapturePanelOnScreen, EscapeAndTheCloseBoxKeepTheNote) {
  Defaults defaults(session.scratch() / "escape-defaults.json", &queue);
  NoGlobalHotKey hotKey;
  const auto shared = QuickCaptureController::create(queue, defaults, session.scratch() / "escape-outbox.json", hotKey);
  QuickCapturePanelWindow* panel = nullptr;
  Observable<std::optional<std::string>> captureBlocked(queue, std::nullopt);
  Observable<std::optional<std::string>> workspace(queue, std::nullopt);
  shared->setPanelFactory([&](QuickCaptureController& c) {
    auto made = std::make_unique<QuickCapturePanelWindow>(
        c, QuickCapturePanelModel::Actions{}, QuickCapturePanelModel::Followed{captureBlocked, workspace}, queue);
    panel = made.get();
    return made;
  });
  shared->attach({});
  shared->show();
  ASSERT_TRUE(runMainLoopUntil([&] { return panel && keysGoTo(session.display(), *panel); },
                               "the panel shows with the keyboard"));
  ASSERT_TRUE(runMainLoopUntilPainted(*panel, "the panel is drawn"));
  EXPECT_TRUE(panel->closeButton().get_visible());

  struct Way {
    const char* name;
    std::function<void()> close;
  };
  const Way ways[] = {
      {"Escape", [&] { pressChord(session.display(), {XK_Escape}); }},
      {"the close box", [&] { panel->closeButton().clicked(); }},
  };
  std::string typed;
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    // Typed as a person types it, into the panel's editor.
    pressChord(session.display(), {XK_n});
    pressChord(session.display(), {XK_o});
    typed += "no";
    ASSERT_TRUE(runMainLoopUntil([&] { return panel->model().text().get() == typed; }, "the keys reach the editor"));
    way.close();
    ASSERT_TRUE(runMainLoopUntil([&] { return !panel->get_visible(); }, "the panel hides"));
    shared->show();
    ASSERT_TRUE(runMainLoopUntil([&] { return keysGoTo(session.display(), *panel); }, "the panel shows again"));
    EXPECT_EQ(panel->editor().get_buffer()->get_text(), typed) << "the note is kept for the next showing";
    EXPECT_TRUE(panel->saveButton().get_sensitive());
    EXPECT_TRUE(shared->outbox().entries().get().empty()) << "nothing was saved";
  }
  shared->hide();
  drainMainLoop();
}

}  // namespace
}  // namespace bv::test
