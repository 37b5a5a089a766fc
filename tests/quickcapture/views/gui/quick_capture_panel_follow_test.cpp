// The quick capture panel on the toolkit's display, following the app while
// it stays open.
#include "quickcapture/views/quick_capture_panel_window.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>

#include "evidence/screen_capture_center.h"
#include "platform/linux/glib/glib_main_queue.h"
#include "quickcapture/no_global_hot_key.h"
#include "support/gtk/main_loop.h"
#include "support/gui/toolkit_session.h"
#include "support/temp_dir.h"

namespace bv::test {
namespace {

// Paired while the panel is open, then a desktop that loses its capture:
// the capture button, its reason and the workspace in the header are
// redrawn each time, without the panel being shown again.
TEST(QuickCapturePanelWindowOnScreen, TheCaptureButtonAndTheWorkspaceFollowTheAppWhileOpen) {
  toolkitSession();
  TempDir dir;
  GLibMainQueue queue;
  Defaults defaults(dir.path() / "defaults.json", &queue);
  NoGlobalHotKey shortcut;
  // What the app publishes; it outlives the panel.
  Observable<std::optional<std::string>> captureBlocked(queue, std::string(screen_capture_texts::kNeedsPairing));
  Observable<std::optional<std::string>> workspace(queue, std::nullopt);
  const auto controller = QuickCaptureController::create(queue, defaults, dir.path() / "outbox.json", shortcut);
  QuickCapturePanelWindow* panel = nullptr;
  controller->setPanelFactory([&](QuickCaptureController& c) {
    auto made = std::make_unique<QuickCapturePanelWindow>(
        c, QuickCapturePanelModel::Actions{}, QuickCapturePanelModel::Followed{captureBlocked, workspace}, queue);
    panel = made.get();
    return made;
  });
  controller->attach({});
  controller->show();
  ASSERT_TRUE(runMainLoopUntil([&] { return panel && panel->get_visible(); }, "the panel shows"));
  EXPECT_FALSE(panel->captureButton().get_sensitive());
  EXPECT_EQ(panel->captureButton().get_tooltip_text(), screen_capture_texts::kNeedsPairing);
  EXPECT_FALSE(panel->workspaceLabel().get_visible());

  captureBlocked.set(std::nullopt);
  workspace.set("acme");
  ASSERT_TRUE(
      runMainLoopUntil([&] { return panel->captureButton().get_sensitive() && panel->workspaceLabel().get_visible(); },
                       "the panel draws the pairing"));
  EXPECT_EQ(panel->workspaceLabel().get_text(), "acme");
  EXPECT_EQ(panel->captureButton().get_tooltip_text(), "");

  captureBlocked.set(std::string(screen_capture_texts::kNeedsPortal));
  ASSERT_TRUE(runMainLoopUntil([&] { return !panel->captureButton().get_sensitive(); },
                               "the panel draws the desktop's reason"));
  EXPECT_EQ(panel->captureButton().get_tooltip_text(), screen_capture_texts::kNeedsPortal);
  EXPECT_TRUE(panel->get_visible()) << "followed while open, not redrawn by showing it again";

  controller->hide();
  drainMainLoop();
}

}  // namespace
}  // namespace bv::test
