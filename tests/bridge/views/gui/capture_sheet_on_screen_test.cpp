// The capture confirmation sheet on a display of the test's own, over a
// stand-in for the workspace window, with another window of the app (the
// evidence review's place) beside it. Clicks go through XTest, as a
// person's do.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "api/client/api_error.h"
#include "bridge/center/center_fakes.h"
#include "bridge/views/capture_sheet_presenter.h"
#include "bridge/wire/capture_fixture.h"
#include "core/settings/defaults.h"
#include "core/time/iso8601.h"
#include "core/time/local_date_text.h"
#include "platform/linux/glib/glib_main_queue.h"
#include "support/fake_clock.h"
#include "support/gtk/main_loop.h"
#include "support/gui/gui_session.h"
#include "support/gui/widget_on_screen.h"

namespace bv::test {
namespace {

class CaptureSheetOnScreen : public testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [name, value] : session.environment()) ::setenv(name.c_str(), value.c_str(), 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display at " << session.display();
    Gtk::Main::init_gtkmm_internals();
    queue = std::make_unique<GLibMainQueue>();
    defaults = std::make_unique<Defaults>(session.scratch() / "defaults.json");
    runner->setTargets(
        {InputRequestItem{"run-1", "ir-1", "Week 18 review", "Acme", CapturePurpose::weeklyReviewMetrics}});
    center = CaptureCenter::create(
        runner, CaptureCenter::Environment{
                    .queue = *queue,
                    .clock = clock,
                    .defaults = *defaults,
                    .owner = nullptr,
                    .makeTransport = [shared = transport] { return std::make_unique<FakeBridgeTransport>(shared); },
                    .notifyStaged = {},
                    .withdrawStaged = {},
                    .notifyOutcome = [this](const std::string& text) { outcomes.push_back(text); },
                });
    center->start();
  }
  void TearDown() override {
    runner->release();
    center.reset();
  }

  // The browser hands over a capture; the sheet shows it with its target.
  void stage() {
    std::thread([&] { transport->handler(validCapture()); }).join();
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
          return presenter && presenter->sheet() && presenter->sheet()->get_mapped() &&
                 presenter->sheet()->confirmButton().get_sensitive();
        },
        "the sheet shows the capture"));
  }

  GuiSession session;
  std::unique_ptr<GLibMainQueue> queue;
  FakeClock clock;
  std::unique_ptr<Defaults> defaults;
  std::shared_ptr<FakeCaptureRunner> runner = std::make_shared<FakeCaptureRunner>();
  std::shared_ptr<FakeBridgeTransport::Shared> transport = std::make_shared<FakeBridgeTransport::Shared>();
  std::shared_ptr<CaptureCenter> center;
  std::unique_ptr<CaptureSheetPresenter> presenter;
  std::vector<std::string> outcomes;
};

TEST_F(CaptureSheetOnScreen, TheSheetBlocksOnlyItsWindowAndKeepsAFailureToTryAgain) {
  Gtk::Window workspace;
  workspace.set_title("Workspace");
  workspace.set_default_size(700, 500);
  workspace.move(0, 0);
  workspace.show_all();
  // Another window of the app, such as the evidence review: a transient of
  // the workspace window as the app makes it, so that using the sheet does
  // not send it behind that window.
  Gtk::Window review;
  review.set_title("Review local evidence");
  review.set_transient_for(workspace);
  Gtk::Button reviewButton("Confirm and save");
  int reviewClicks = 0;
  reviewButton.signal_clicked().connect([&] { ++reviewClicks; });
  review.add(reviewButton);
  review.set_default_size(240, 120);
  review.move(760, 560);
  review.show_all();
  presenter = std::make_unique<CaptureSheetPresenter>(
      *queue, *center,
      CaptureSheetPresenter::Hooks{.parent = [&]() -> Gtk::Window* { return &workspace; }, .adopt = {}});
  ASSERT_TRUE(runMainLoopUntil([&] { return review.get_mapped() && workspace.get_mapped(); }, "both windows show"));

  stage();
  EXPECT_TRUE(presenter->sheet()->get_modal());
  // When a metric was observed is shown as the user's locale writes it.
  const auto observed = ISO8601Timestamp::date("2024-05-01T09:30:00.000Z");
  ASSERT_TRUE(observed);
  std::vector<std::string> texts;
  const std::function<void(Gtk::Widget&)> collect = [&](Gtk::Widget& widget) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) texts.push_back(label->get_text());
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
      for (auto* child : container->get_children()) collect(*child);
    }
  };
  collect(*presenter->sheet());
  EXPECT_NE(std::find(texts.begin(), texts.end(), localDateTimeText(*observed)), texts.end());
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "2024-05-01T09:30:00.000Z"), texts.end());
  // A person clicks the other window's button while the sheet is open.
  const auto [x, y] = middleOf(reviewButton);
  clickAt(session.display(), x, y);
  EXPECT_TRUE(runMainLoopUntil([&] { return reviewClicks == 1; }, "the review window takes the click"));
  // Both stay transients of the workspace window, the review above it.
  EXPECT_EQ(presenter->sheet()->get_transient_for(), &workspace);
  EXPECT_EQ(review.get_transient_for(), &workspace);
  EXPECT_NE(gtk_window_get_group(review.gobj()), gtk_window_get_group(GTK_WINDOW(presenter->sheet()->gobj())))
      << "the sheet is modal to the workspace window only";

  // The server refuses: the sheet stays, says why, and tries again.
  runner->failSubmissions(std::make_exception_ptr(APIError::http(500, std::nullopt)));
  presenter->sheet()->confirmButton().clicked();
  ASSERT_TRUE(runMainLoopUntil([&] { return presenter->sheet() && presenter->sheet()->notice().get_visible(); },
                               "the sheet says why it was not saved"));
  ASSERT_TRUE(runMainLoopUntilPainted(*presenter->sheet(), "the sheet is drawn"));
  session.screenshot("capture-sheet-not-saved");
  EXPECT_EQ(presenter->sheet()->notice().get_text(),
            "Metrics weren't saved. The workspace refused the capture (error 500). Try again later.");
  EXPECT_TRUE(presenter->sheet()->confirmButton().get_sensitive());
  EXPECT_TRUE(outcomes.empty()) << "the sheet itself tells it";

  runner->failSubmissions(nullptr);
  presenter->sheet()->confirmButton().clicked();
  ASSERT_TRUE(runMainLoopUntil([&] { return presenter->sheet() == nullptr; }, "the saved sheet closes"));
  EXPECT_EQ(runner->submitted().size(), 2u);
  EXPECT_EQ(center->status().get(), "Metrics saved to Week 18 review.");
  // The sheet closed with the save, so a notification says where it went.
  EXPECT_EQ(outcomes, std::vector<std::string>{"Metrics saved to Week 18 review."});
  outcomes.clear();

  // With the sheet closed by the user, an expiry is told by a notification.
  stage();
  presenter->sheet()->close();
  ASSERT_TRUE(runMainLoopUntil([&] { return presenter->sheet() == nullptr; }, "the sheet closes"));
  clock.advance(130);
  ASSERT_TRUE(runMainLoopUntil([&] { return !outcomes.empty(); }, "the expiry is told"));
  EXPECT_EQ(outcomes, std::vector<std::string>{"That capture expired. Click Use this tab in Chrome again."});
  // The workspace window takes clicks again once the sheet is gone.
  EXPECT_EQ(gtk_window_get_group(workspace.gobj()), gtk_window_get_group(nullptr));
  // Gone before the windows it was given.
  presenter.reset();
}

}  // namespace
}  // namespace bv::test
