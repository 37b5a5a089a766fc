/*
 * Tests the model behind the sheet that shows one staged capture for confirmation: its page
 * details, one row per metric with an include tick, plain-language destination lines, a target
 * picker and a confirm button whose title and enabled state follow the center. Each test stages a
 * capture through the fixture's fake transport, opens a sheet, then drives it by ticking rows,
 * choosing a target, refreshing or confirming. Results are read back from the sheet, from the fake
 * runner's submissions and from the center's status and submitting flags.
 */
#include "bridge/center/capture_confirm_sheet_model.h"

#include <gtest/gtest.h>

#include <limits>

#include "bridge/center/center_fixture.h"
#include "numbers/user_decimal_mark.h"
#include "support/scoped_locale.h"

namespace bv::test {
namespace {

// Adds a sheet opener and a count of the sheet's content changes to the capture center fixture.
class CaptureConfirmSheetModelTest : public CaptureCenterTest {
 protected:
  int changes = 0;
  // Kept apart from the base fixture's subscription of the same name, which goes on counting
  // target loads.
  Subscription following;
  std::unique_ptr<CaptureConfirmSheetModel> open(const StagedCapture& capture,
                                                 metric_number::DecimalMark mark = metric_number::DecimalMark::period) {
    auto sheet = std::make_unique<CaptureConfirmSheetModel>(queue, *center, capture, mark);
    following = sheet->contentChanges().subscribe([this](const auto&) { ++changes; });
    // The content current on subscribing arrives first; only later ones are changes.
    queue.drain();
    // Zeroed only after the drain, so the first emission, which carries the content current on
    // subscribing, is never counted.
    changes = 0;
    return sheet;
  }
};

TEST_F(CaptureConfirmSheetModelTest, ShowsThePageAndTicksEveryMetricForTheFirstTarget) {
  auto message = validCapture();
  // Markup in the title comes back as the same raw text.
  message.page.title = "<i>Revenue</i> & more";
  message.fields[1].value = 0.1;
  message.fields[2].value = 1e21;
  message.destinations = {"workspace", "cloud_runner", "local_processing", "model_provider"};
  const StagedCapture capture = stageOne(message);
  auto sheet = open(capture);

  EXPECT_EQ(sheet->adapterBadge(), "stripe.dashboard v3");
  EXPECT_EQ(sheet->pageTitle(), "<i>Revenue</i> & more");
  EXPECT_EQ(sheet->pageLocation(), "https://dashboard.example.com/revenue/weekly");
  const auto rows = sheet->rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].key, "revenue");
  EXPECT_EQ(rows[0].label, "Revenue");
  EXPECT_EQ(rows[0].value, "1250.5");
  EXPECT_EQ(rows[1].value, "0.1");
  // Compared as a parsed number because the sheet may write 1e21 with an exponent or in full
  // digits; only the value must survive.
  EXPECT_EQ(std::stod(rows[2].value), 1e21);
  EXPECT_EQ(rows[0].unit, "usd");
  EXPECT_EQ(rows[0].observed, "2024-05-01T09:30:00.000Z");
  for (const auto& row : rows) EXPECT_TRUE(row.included) << row.key;
  EXPECT_EQ(sheet->destinationLines(),
            (std::vector<std::string>{"Saved to your Brivanta workspace", "Available to a cloud runner",
                                      "Processed on this computer", "Sent to the approved model provider"}));
  EXPECT_TRUE(sheet->showsTargetPicker());
  // The fixture loads ir-1 before ir-2, so the first target is picked unless the user chooses
  // another.
  EXPECT_EQ(sheet->target(), "ir-1");
  const auto entries = sheet->targetEntries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].id, "ir-2");
  // The entry title is the client name and the run title joined by a middle dot.
  EXPECT_EQ(entries[1].title, "Acme · Week 19 review");
  EXPECT_EQ(sheet->confirmTitle(), "Confirm and save");
  EXPECT_TRUE(sheet->confirmEnabled());
}

// Values are shown as the user writes numbers, in the one form the review
// shows them and reads them back.
TEST_F(CaptureConfirmSheetModelTest, ValuesAreShownInTheUsersConvention) {
  auto message = validCapture();
  message.fields[1].value = 1234.56;
  message.fields[2].value = -0.5;
  const StagedCapture capture = stageOne(message);
  for (const char* locale : {kCommaDecimalLocale, kPeriodDecimalLocale}) {
    const auto mark = decimalMarkOfLocale(locale);
    auto sheet = open(capture, mark);
    const auto rows = sheet->rows();
    ASSERT_EQ(rows.size(), 3u);
    const bool comma = mark == metric_number::DecimalMark::comma;
    EXPECT_EQ(rows[0].value, comma ? "1250,5" : "1250.5") << locale;
    EXPECT_EQ(rows[1].value, comma ? "1234,56" : "1234.56") << locale;
    EXPECT_EQ(rows[2].value, comma ? "-0,5" : "-0.5") << locale;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Reading each shown value back with the same mark must give the exact double, e.g.
      // "1234,56" with a comma mark gives 1234.56.
      const auto back = metric_number::readGrouped(rows[i].value, mark);
      ASSERT_TRUE(back) << rows[i].value;
      EXPECT_EQ(back->value, message.fields[i].value) << locale;
    }
  }
}

TEST_F(CaptureConfirmSheetModelTest, AnUnknownDestinationIsShownAsItsOwnText) {
  // A destination key without known copy is shown as the key itself.
  EXPECT_EQ(destinationCopy("carrier_pigeon"), "carrier_pigeon");
  EXPECT_EQ(destinationCopy("local_processing"), "Processed on this computer");
}

TEST_F(CaptureConfirmSheetModelTest, WithoutTargetsNothingCanBeConfirmedUntilARefreshBringsOne) {
  runner->setTargets({});
  const StagedCapture capture = stageOne();
  auto sheet = open(capture);
  EXPECT_FALSE(sheet->showsTargetPicker());
  EXPECT_EQ(sheet->target(), std::nullopt);
  EXPECT_FALSE(sheet->confirmEnabled());

  runner->setTargets({target("ir-7")});
  // Snapshot taken so the wait below is for a load started by this refresh, not an earlier one.
  const int loads = targetLoads;
  sheet->refresh();
  waitFor([&] { return targetLoads > loads; });
  EXPECT_TRUE(sheet->showsTargetPicker());
  EXPECT_EQ(sheet->target(), "ir-7");
  EXPECT_TRUE(sheet->confirmEnabled());
  // The refresh reached the sheet as a content change, not only through its getters.
  EXPECT_GT(changes, 0);
}

TEST_F(CaptureConfirmSheetModelTest, UntickingEveryMetricDisablesConfirming) {
  const StagedCapture capture = stageOne();
  auto sheet = open(capture);
  for (const auto& row : sheet->rows()) sheet->setIncluded(row.key, false);
  EXPECT_FALSE(sheet->confirmEnabled());
  // With nothing ticked, confirming sends nothing to the runner.
  sheet->confirm();
  EXPECT_TRUE(runner->submitted().empty());
  sheet->setIncluded("orders", true);
  EXPECT_TRUE(sheet->confirmEnabled());
}

TEST_F(CaptureConfirmSheetModelTest, WhileSavingTheButtonSaysSoAndIsDisabled) {
  // Held submissions block inside the fake runner, so the saving state stays visible until
  // release.
  runner->holdSubmissions();
  const StagedCapture capture = stageOne();
  auto sheet = open(capture);
  sheet->chooseTarget("ir-2");
  sheet->setIncluded("orders", false);
  sheet->confirm();
  EXPECT_EQ(sheet->confirmTitle(), "Saving…");
  EXPECT_FALSE(sheet->confirmEnabled());
  ASSERT_TRUE(eventually([&] { return runner->submitted().size() == 1u; }));
  const ConfirmedCapture sent = runner->submitted()[0];
  EXPECT_EQ(sent.inputRequestId, "ir-2");
  // With "orders" unticked two fields are sent, and the second of them is "refunds".
  ASSERT_EQ(sent.fields.size(), 2u);
  EXPECT_EQ(sent.fields[1].key, "refunds");
  runner->release();
  // Release lets the blocked submit return; the status then names the run title of the chosen
  // ir-2.
  waitFor([&] { return !center->submitting().get(); });
  EXPECT_EQ(center->status().get(), "Metrics saved to Week 19 review.");
}

TEST_F(CaptureConfirmSheetModelTest, AChosenTargetThatDisappearsStaysChosenAndConfirmingDoesNothing) {
  const StagedCapture capture = stageOne();
  auto sheet = open(capture);
  sheet->chooseTarget("ir-2");
  runner->setTargets({target("ir-1")});
  const int loads = targetLoads;
  sheet->refresh();
  waitFor([&] { return targetLoads > loads; });
  // A choice that a refresh no longer lists is kept, and the button stays enabled.
  EXPECT_EQ(sheet->target(), "ir-2");
  EXPECT_TRUE(sheet->confirmEnabled());
  sheet->confirm();
  // Drained so that any submit work queued by confirming would already have run.
  queue.drain();
  EXPECT_TRUE(runner->submitted().empty());
  EXPECT_FALSE(center->submitting().get());
}

TEST_F(CaptureConfirmSheetModelTest, DiscardAndTheCentersNoticeReachTheSheet) {
  const StagedCapture capture = stageOne();
  auto sheet = open(capture);
  // Confirming on the center with an empty key set sets a notice that the open sheet shows.
  center->confirm(capture, target("ir-1"), std::set<std::string>{});
  EXPECT_EQ(sheet->notice(), "Select at least one metric to save.");
  // Discarding clears the notice and removes the capture from the staged list.
  sheet->discard();
  EXPECT_EQ(sheet->notice(), std::nullopt);
  EXPECT_TRUE(center->staged().get().empty());
}

}  // namespace
}  // namespace bv::test
