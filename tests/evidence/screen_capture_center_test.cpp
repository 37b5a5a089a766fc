/*
 * Tests ScreenCaptureCenter against a fake platform whose picked, cancelled and failed callbacks
 * the test fires by hand. Text recognition is a lambda that either throws or returns the fixture's
 * lines. Each capture reports into a LocalEvidenceCenter, and the test reads the center's status,
 * the listed outcomes and the evidence queue. Work posted to the ManualMainQueue runs only when
 * the test drains it, directly or through eventually.
 */
#include "evidence/screen_capture_center.h"

#include <gtest/gtest.h>

#include "evidence_fakes.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

using test::eventually;
namespace T = screen_capture_texts;

class ScreenCaptureTest : public testing::Test {
 protected:
  // The recognition lambda reads lines and recognitionFails when it is called, so a test can
  // change them between captures without making a new center.
  std::shared_ptr<ScreenCaptureCenter> make() {
    return ScreenCaptureCenter::create(
        queue, platform,
        [this](const ScreenShot&, std::stop_token) {
          if (recognitionFails) throw std::runtime_error("recognition failed");
          return lines;
        },
        center);
  }

  test::TempDir dir;
  ManualMainQueue queue;
  Defaults defaults{dir.path() / "defaults.json"};
  std::shared_ptr<LocalEvidenceCenter> center =
      LocalEvidenceCenter::create(queue, defaults, nullptr, metric_number::DecimalMark::period);
  test::FakeScreenPlatform platform;
  std::vector<std::string> lines;
  bool recognitionFails = false;
  // Members are initialised in declaration order, so make runs after the queue, platform and
  // center it uses already exist.
  std::shared_ptr<ScreenCaptureCenter> screen = make();

  // The review window's list, as state and text.
  std::vector<std::pair<FileOutcome::State, std::string>> listed() {
    std::vector<std::pair<FileOutcome::State, std::string>> out;
    // Every listed outcome must come from a screen capture named "Screen region".
    for (const auto& o : center->outcomes().entries().get()) {
      EXPECT_EQ(o.name, "Screen region");
      EXPECT_EQ(o.source, FileOutcome::Source::screen);
      out.emplace_back(o.state, o.text);
    }
    return out;
  }
};

TEST_F(ScreenCaptureTest, OnePickerAtATimeAndCancelAllowsANewOne) {
  screen->begin();
  EXPECT_EQ(screen->status().get(), T::kPick);
  screen->begin();
  EXPECT_EQ(platform.pickers, 1);
  // The second begin, made while a pick is open, opens no further picker.
  EXPECT_FALSE(screen->status().get()) << "the second call only clears the status";
  platform.callbacks.cancelled();
  screen->begin();
  EXPECT_EQ(platform.pickers, 2);
  EXPECT_TRUE(listed().empty()) << "a cancelled pick is the user's choice";
  platform.callbacks.failed("no display");
  EXPECT_EQ(screen->status().get(), "Couldn't open the content picker: no display");
  EXPECT_FALSE(screen->picking());
  EXPECT_EQ(listed(), (std::vector<std::pair<FileOutcome::State, std::string>>{
                          {FileOutcome::State::failed, "Couldn't open the content picker: no display"}}));
}

// Where the desktop takes the whole screen without a picker, nothing speaks
// of one: not the wait, not a failure.
TEST_F(ScreenCaptureTest, WithoutAPickerTheScreenshotIsWhatIsSpokenOf) {
  platform.picks = false;
  screen->begin();
  EXPECT_EQ(screen->status().get(), T::kTakingScreen);
  // Without a picker, the platform's failure text is prefixed with "Couldn't take the screenshot"
  // rather than words about a picker.
  platform.callbacks.failed("the desktop\xE2\x80\x99s Screenshot portal could not take the screenshot");
  const std::string said =
      "Couldn't take the screenshot: the desktop\xE2\x80\x99s Screenshot portal could not take the screenshot";
  EXPECT_EQ(screen->status().get(), said);
  EXPECT_EQ(listed(), (std::vector<std::pair<FileOutcome::State, std::string>>{{FileOutcome::State::failed, said}}));
}

TEST_F(ScreenCaptureTest, UnavailableDesktopNeverShowsThePicker) {
  // When the platform reports the desktop as unavailable, begin fails with that text before any
  // picker is opened.
  platform.unavailable = T::kNeedsX11;
  screen->begin();
  EXPECT_EQ(platform.pickers, 0);
  EXPECT_EQ(screen->status().get(), T::kNeedsX11);
  EXPECT_EQ(listed(),
            (std::vector<std::pair<FileOutcome::State, std::string>>{{FileOutcome::State::failed, T::kNeedsX11}}));
}

TEST_F(ScreenCaptureTest, OutcomesOfAPick) {
  struct Case {
    std::vector<std::string> lines;
    bool captureFails;
    bool recognitionFails;
    std::optional<std::string> status;
    std::size_t queued;
  };
  const std::vector<Case> cases = {
      {{"Hello"}, false, false, T::kNothingFound, 0},
      {{"", "  "}, false, false, T::kNothingFound, 0},
      {{"x"}, true, false, "Screen capture failed: the window is gone", 0},
      {{"x"}, false, true, "Screen capture failed: recognition failed", 0},
      {{"Visitors 1,200", "Rate 4%"}, false, false, std::nullopt, 1},
      {{"Signups 1,2,3"}, false, false, std::nullopt, 2},
  };
  // All cases share one center, so outcomes and the queue add up. The first four cases queue
  // nothing, the fifth makes the count 1 and the sixth makes it 2.
  for (const auto& c : cases) {
    lines = c.lines;
    platform.captureFails = c.captureFails;
    recognitionFails = c.recognitionFails;
    screen->begin();
    platform.callbacks.picked(ScreenTarget{ScreenTarget::Kind::window, 7, "Dashboard"});
    EXPECT_EQ(screen->status().get(), T::kReading);
    ASSERT_TRUE(eventually(queue, [&] { return screen->status().get() != T::kReading; }));
    EXPECT_EQ(screen->status().get(), c.status);
    EXPECT_EQ(center->queue().get().size(), c.queued);
    // Each capture is listed with its outcome, the failures with the status's words.
    ASSERT_FALSE(listed().empty());
    // A failure is listed with its status text, and a success is listed as inReview with empty
    // text.
    EXPECT_EQ(listed().back(), c.status ? std::pair(FileOutcome::State::failed, *c.status)
                                        : std::pair(FileOutcome::State::inReview, std::string()));
  }
  EXPECT_EQ(listed().size(), cases.size());
  // The front of the queue comes from "Visitors 1,200", read under the period convention as 1200.
  const auto first = center->queue().get().front();
  EXPECT_EQ(first.sourceKind, LocalEvidenceSourceKind::screen);
  EXPECT_EQ(first.sourceName, "Screen region");
  ASSERT_EQ(first.fields.size(), 2u);
  EXPECT_EQ(first.fields[0].valueText, "1200");
  // Digits that are no number keep the line, with a value to fill in.
  const auto second = center->queue().get().back();
  ASSERT_EQ(second.fields.size(), 1u);
  EXPECT_EQ(second.fields[0].label, "Signups 1,2,3");
  EXPECT_EQ(second.fields[0].valueText, "");
}

// Screen text is read as the user writes numbers: a German user's "1.234"
// is put to them.
TEST_F(ScreenCaptureTest, ScreenTextIsReadInTheUsersConvention) {
  // This center uses the comma convention. "1.234" reads as 1234 and keeps the other reading
  // "1,234", while "1.234,56" admits only one reading.
  auto german = LocalEvidenceCenter::create(queue, defaults, nullptr, metric_number::DecimalMark::comma);
  auto reading = ScreenCaptureCenter::create(
      queue, platform,
      [](const ScreenShot&, std::stop_token) {
        return std::vector<std::string>{"Kunden 1.234", "Umsatz 1.234,56 \xE2\x82\xAC"};
      },
      german);
  reading->begin();
  platform.callbacks.picked(ScreenTarget{ScreenTarget::Kind::window, 7, "Dashboard"});
  ASSERT_TRUE(eventually(queue, [&] { return !german->queue().get().empty(); }));
  const auto fields = german->queue().get().front().fields;
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].valueText, "1234");
  EXPECT_EQ(fields[0].otherReading, "1,234");
  EXPECT_EQ(fields[1].valueText, "1234,56");
  EXPECT_FALSE(fields[1].otherReading);
}

}  // namespace
}  // namespace bv
