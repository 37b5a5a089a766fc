#include "evidence/evidence_review_model.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "evidence/evidence_metrics.h"
#include "evidence/local_evidence_parser.h"
#include "evidence_printers.h"

namespace bv {
namespace {

using metric_number::DecimalMark;

InputRequestItem target(std::string id, std::string title = "Week 9") {
  return {"run_" + id, id, std::move(title), "Acme", CapturePurpose::weeklyReviewMetrics};
}

TEST(EvidenceReviewModel, Headlines) {
  // Words in lower case, an acronym in capitals.
  const std::pair<LocalEvidenceSourceKind, std::string> headlines[] = {
      {LocalEvidenceSourceKind::pdf, "Use this PDF for your weekly review?"},
      {LocalEvidenceSourceKind::screen, "Use this screen region for your weekly review?"},
      {LocalEvidenceSourceKind::csv, "Use this spreadsheet for your weekly review?"},
      {LocalEvidenceSourceKind::image, "Use this image for your weekly review?"},
      {LocalEvidenceSourceKind::text, "Use this text file for your weekly review?"},
  };
  for (const auto& [kind, headline] : headlines) EXPECT_EQ(reviewHeadline(kind), headline);
  EXPECT_EQ(targetRowText(target("a", "Week 9 review")), "Acme \xC2\xB7 Week 9 review");
}

// Times kept as ISO 8601 (a row's "Observed", when a file was handed in)
// are shown in the user's locale and zone, which the environment names as a
// desktop session does.
TEST(EvidenceReviewModel, TimesReadInTheUsersLocaleAndZone) {
  const auto saved = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  const auto put = [](const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  };
  const auto locale = saved("LC_ALL");
  const auto zone = saved("TZ");
  const struct {
    const char* locale;
    const char* zone;
    const char* date;
    const char* time;
  } cases[] = {
      {"de_DE.UTF-8", "Europe/Berlin", "17.12.2026", "05:25"},
      {"en_US.UTF-8", "America/New_York", "Dec 16, 2026", "11:25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    ::setenv("LC_ALL", c.locale, 1);
    ::setenv("TZ", c.zone, 1);
    const std::string text = localTimeText("2026-12-17T04:25:08Z");
    EXPECT_NE(text.find(c.date), std::string::npos) << text;
    EXPECT_NE(text.find(c.time), std::string::npos) << text;
    EXPECT_EQ(text.find("2026-12-17T"), std::string::npos) << text;
  }
  EXPECT_EQ(localTimeText("yesterday"), "yesterday");
  put("LC_ALL", locale);
  put("TZ", zone);
}

TEST(EvidenceReviewModel, TargetChoice) {
  const auto item = LocalEvidenceItem::make(LocalEvidenceSourceKind::pdf, "a.pdf", {{"A", "1", "count", "t"}});
  // Targets still loading: nothing chosen, no confirmation; the first to arrive is chosen.
  EvidenceEditorModel loading(item, {}, DecimalMark::period);
  EXPECT_FALSE(loading.target());
  EXPECT_FALSE(loading.confirmTarget({}));
  EXPECT_FALSE(EvidenceEditorModel::canConfirm({}, false));
  loading.targetsChanged({target("b"), target("c")});
  EXPECT_EQ(loading.target(), "b");
  EXPECT_EQ(loading.rows(), item.fields);

  // Shown while an earlier load is listed: that first one stays chosen.
  EvidenceEditorModel shown(item, {target("a")}, DecimalMark::period);
  shown.targetsChanged({target("b"), target("a")});
  EXPECT_EQ(shown.confirmTarget({target("b"), target("a")})->inputRequestId, "a");
  // Gone from the new list: nothing is sent until the user picks again.
  EXPECT_FALSE(shown.confirmTarget({target("b")}));
  shown.choose("b");
  EXPECT_EQ(shown.confirmTarget({target("b")})->inputRequestId, "b");

  EXPECT_FALSE(EvidenceEditorModel::canConfirm({target("a")}, true));
  EXPECT_STREQ(EvidenceEditorModel::confirmTitle(true), "Saving\xE2\x80\xA6");
}

// The rest of a file partly saved goes to the weekly review its other rows
// went to, wherever that review is listed and however the list loads; when
// it no longer waits, the user is asked, and nothing goes until they choose.
TEST(EvidenceReviewModel, TheRestOfAFileKeepsItsReviewOrAsks) {
  auto rest = LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "umsatz.csv", {{"People", "4", "", "t"}});
  rest.sent = {{"a", "Week 8 review", {"Visitors"}}, {"b", "Week 9 review", {"Signups"}}};
  const std::string asked =
      "The other rows of \xE2\x80\x9Cumsatz.csv\xE2\x80\x9D were saved to Week 9 review, which no longer waits for "
      "evidence. Choose the weekly review for these rows.";
  struct Case {
    const char* what;
    std::vector<InputRequestItem> atFirst;
    std::vector<InputRequestItem> loaded;
    std::optional<std::string> sentTo;
    std::optional<std::string> question;
  };
  const Case cases[] = {
      {"listed second", {target("c"), target("b")}, {target("c"), target("b")}, "b", std::nullopt},
      {"listed once loaded", {}, {target("c"), target("b")}, "b", std::nullopt},
      {"no longer waiting", {}, {target("c"), target("a")}, std::nullopt, asked},
  };
  for (const auto& c : cases) {
    EvidenceEditorModel editor(rest, c.atFirst, DecimalMark::period);
    EXPECT_FALSE(editor.targetQuestion({})) << c.what << ": nothing is asked while the list loads";
    editor.targetsChanged(c.loaded);
    const auto sent = editor.confirmTarget(c.loaded);
    EXPECT_EQ(sent ? std::optional(sent->inputRequestId) : std::nullopt, c.sentTo) << c.what;
    EXPECT_EQ(editor.targetQuestion(c.loaded), c.question) << c.what;
    editor.choose("c");
    EXPECT_EQ(editor.confirmTarget(c.loaded)->inputRequestId, "c") << c.what;
    EXPECT_FALSE(editor.targetQuestion(c.loaded)) << c.what << ": the user chose";
  }
}

// Before Confirm each row says what keeps it from being sent, reading
// typed values in the user's convention; editing it changes what it says.
TEST(EvidenceReviewModel, RowProblems) {
  struct Case {
    EvidenceField row;
    std::optional<std::string> period;
    std::optional<std::string> comma;
  };
  const std::optional<std::string> none;
  const std::vector<Case> cases = {
      {{"Visitors", "1,200", "count", "t"}, none, none},
      {{"Visitors", "1200", "", "t"}, "unit needed", "unit needed"},
      {{"Visitors", "1200", "people", "t"}, "unit needed", "unit needed"},
      {{"Rate", "45", "%", "t"}, none, none},
      {{"Rate", "45%", "", "t"}, none, none},
      {{"Rate", "12,34", "percent", "t"}, none, none},
      {{"Rate", "1,2,3", "percent", "t"}, "not a number", "not a number"},
      {{"Rate", "+-5", "percent", "t"}, "not a number", "not a number"},
      {{"Umsatz", "1234,56", "usd", "t"}, none, none},
      {{"Umsatz", "1.234,56", "usd", "t"}, none, none},
      {{"", "5", "count", "t"}, "name needed", "name needed"},
      {{"\xE2\x80\xAE\t", "5", "count", "t"}, "name needed", "name needed"},
      {{"Title", "", "", "t"}, "number needed", "number needed"},
      // Typed values read as a file's cells do.
      {{"Rate", "12,5 %", "", "t"}, none, none},
      {{"Rate", "12,5 Prozent", "", "t"}, none, none},
      {{"Rate", "4,5 pour cent", "percent", "t"}, none, none},
      {{"Wait", "3 Sek.", "", "t"}, none, none},
      {{"Wait", "2 segundos", "Sekunden", "t"}, none, none},
      {{"Revenue", "1.234,56 \xE2\x82\xAC", "usd", "t"},
       "value in \xE2\x82\xAC but unit usd",
       "value in \xE2\x82\xAC but unit usd"},
      {{"Loss", "(1.234,56)", "usd", "t"}, none, none},
      {{"Rate", "45%", "usd", "t"}, "value in % but unit usd", "value in % but unit usd"},
      {{"Rate", "45 apples", "count", "t"}, "not a number", "not a number"},
      // Units in any case, with space around them.
      {{"Revenue", "5", "USD", "t"}, none, none},
      {{"Revenue", "5", "Usd", "t"}, none, none},
      {{"Rate", "5", "Percent", "t"}, none, none},
      {{"Users", "5", " COUNT ", "t"}, none, none},
      {{"Rate", "5", "%", "t"}, none, none},
      {{"Rate", "5", "Prozent", "t"}, none, none},
      {{"Rate", "5", "por ciento", "t"}, none, none},
      {{"Wait", "5", "Sek.", "t"}, none, none},
      {{"Wait", "5", "secondes", "t"}, none, none},
      {{"Revenue", "5", "Dollar", "t"}, none, none},
      {{"Wait", "5", "min", "t"}, none, none},
      {{"Revenue", "5", "US D", "t"}, "unit needed", "unit needed"},
      // A value read two ways waits for the user's choice.
      {{"Kunden", "1234", "count", "t", "1,234"}, "check this number", "check this number"},
  };
  for (const auto& c : cases) {
    const auto item = LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "a.csv", {c.row});
    EXPECT_EQ(EvidenceEditorModel(item, {}, DecimalMark::period).rowProblem(0), c.period)
        << c.row.label << " " << c.row.valueText;
    EXPECT_EQ(EvidenceEditorModel(item, {}, DecimalMark::comma).rowProblem(0), c.comma)
        << c.row.label << " " << c.row.valueText;
  }
  const auto item = LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "a.csv", {{"A", "5", "", "t"}});
  EvidenceEditorModel editor(item, {}, DecimalMark::period);
  EXPECT_EQ(editor.rowProblem(0), "unit needed");
  editor.edit(0, &EvidenceField::unit, "count");
  EXPECT_FALSE(editor.rowProblem(0));
}

// Typed values are read as the user writes them: "1,234" is 1.234 to a
// German user and 1234 to an English one.
TEST(EvidenceReviewModel, TypedValuesFollowTheUsersConvention) {
  const std::vector<EvidenceField> rows = {{"A", "1,234", "count", "t"}, {"B", "1234,56", "usd", "t"}};
  const auto values = [&](DecimalMark mark) {
    std::vector<double> out;
    for (const auto& m : selectEvidenceMetrics(rows, mark).metrics) out.push_back(m.value);
    return out;
  };
  EXPECT_EQ(values(DecimalMark::comma), (std::vector<double>{1.234, 1234.56}));
  EXPECT_EQ(values(DecimalMark::period), (std::vector<double>{1234, 1234.56}));
}

// "Check this number": both readings shown, the user picks one or types
// the value anew; until then the row stays behind, named.
TEST(EvidenceReviewModel, AValueThatReadsTwoWaysIsPutToTheUser) {
  const auto item =
      LocalEvidenceItem::make(LocalEvidenceSourceKind::pdf, "a.pdf",
                              {{"Kunden", "1234", "count", "t", "1,234"}, {"Umsatz", "1234,56", "usd", "t"}});
  EvidenceEditorModel editor(item, {}, DecimalMark::comma);
  EXPECT_EQ(editor.readings(0), std::pair(std::string("1234"), std::string("1,234")));
  EXPECT_FALSE(editor.readings(1));
  const auto before = selectEvidenceMetrics(editor.rows(), DecimalMark::comma);
  EXPECT_EQ(before.leftBehind, std::vector<std::string>{"Kunden"});
  ASSERT_EQ(before.metrics.size(), 1u);
  EXPECT_EQ(before.metrics[0].value, 1234.56);

  editor.pickReading(0, true);
  EXPECT_FALSE(editor.readings(0));
  EXPECT_EQ(editor.rows()[0].valueText, "1,234");
  EXPECT_FALSE(editor.rowProblem(0));
  EXPECT_EQ(selectEvidenceMetrics(editor.rows(), DecimalMark::comma).metrics[0].value, 1.234);

  EvidenceEditorModel retyped(item, {}, DecimalMark::comma);
  retyped.edit(0, &EvidenceField::label, "Customers");
  EXPECT_EQ(retyped.rowProblem(0), "check this number") << "only the value settles it";
  retyped.edit(0, &EvidenceField::valueText, "1234");
  EXPECT_FALSE(retyped.readings(0));
  EXPECT_EQ(selectEvidenceMetrics(retyped.rows(), DecimalMark::comma).metrics[0].value, 1234);
}

// A typed value that the two conventions read differently (one separator,
// then exactly three digits) asks as a file's cell does, once: the picked
// reading stays in the words it was typed with and is sent as picked.
TEST(EvidenceReviewModel, TypedValuesThatReadTwoWaysAskOnce) {
  struct Case {
    DecimalMark mark;
    std::string typed;
    std::optional<std::pair<std::string, std::string>> readings;
    bool second;
    std::string picked;
    double sent;
  };
  using Readings = std::pair<std::string, std::string>;
  const std::vector<Case> cases = {
      {DecimalMark::comma, "1.000", Readings{"1000", "1"}, true, "1", 1},
      {DecimalMark::comma, "1,000", Readings{"1", "1000"}, false, "1", 1},
      {DecimalMark::period, "1.000", Readings{"1", "1000"}, true, "1000", 1000},
      {DecimalMark::period, "1,000", Readings{"1000", "1"}, false, "1000", 1000},
      // The picked reading keeps what was typed around it.
      {DecimalMark::comma, "-1.234 $", Readings{"-1234", "-1,234"}, true, "-1,234 $", -1.234},
      {DecimalMark::period, "(1,500)", Readings{"-1500", "-1.5"}, false, "(1500)", -1500},
      // A reading that is the same in both is no question.
      {DecimalMark::comma, "1.000,5", std::nullopt, false, "1.000,5", 1000.5},
      {DecimalMark::period, "1,000.5", std::nullopt, false, "1,000.5", 1000.5},
      {DecimalMark::comma, "1,5", std::nullopt, false, "1,5", 1.5},
      {DecimalMark::period, "1.234.567", std::nullopt, false, "1.234.567", 1234567},
  };
  for (const auto& c : cases) {
    EvidenceEditorModel editor(LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "a.csv", {{"A", "", "usd", "t"}}),
                               {}, c.mark);
    editor.edit(0, &EvidenceField::valueText, c.typed);
    EXPECT_EQ(editor.readings(0), c.readings) << c.typed;
    if (c.readings) {
      EXPECT_EQ(editor.rowProblem(0), "check this number") << c.typed;
      EXPECT_TRUE(selectEvidenceMetrics(editor.rows(), c.mark).metrics.empty()) << c.typed;
      editor.pickReading(0, c.second);
    }
    EXPECT_EQ(editor.rows()[0].valueText, c.picked) << c.typed;
    EXPECT_FALSE(editor.readings(0)) << c.typed;
    EXPECT_FALSE(editor.rowProblem(0)) << c.typed;
    const auto selection = selectEvidenceMetrics(editor.rows(), c.mark);
    ASSERT_EQ(selection.metrics.size(), 1u) << c.typed;
    EXPECT_EQ(selection.metrics[0].value, c.sent) << c.typed;
  }
}

// A row under its section's scale shows what the file had beside it and
// asks until the user confirms the scaled reading, which the field then
// holds, or types another, which is sent as typed: what the field shows is
// what is sent.
TEST(EvidenceReviewModel, ARowUnderASectionsScale) {
  const std::string g = "\xE2\x80\xAF";
  struct Step {
    std::string typed;
    std::optional<double> sent;
  };
  struct Case {
    DecimalMark mark;
    SectionScale scale;
    std::string fileLine;
    std::string choice;
    double confirmed;
    std::vector<Step> typed;
  };
  const std::vector<Case> cases = {
      {DecimalMark::comma,
       {"Mio. \xE2\x82\xAC", 6, "4,7"},
       "4,7 in the file, under \xE2\x80\x9CMio. \xE2\x82\xAC\xE2\x80\x9D",
       "4" + g + "700" + g + "000",
       4700000,
       {{"5,1", 5.1},
        {"4,7", 4.7},
        {"0,35 $", 0.35},
        {"4,7 Mio.", 4700000},
        {"812 Tsd.", 812000},
        {"1.234", std::nullopt}}},
      {DecimalMark::period,
       {"$M", 6, "0.07"},
       "0.07 in the file, under \xE2\x80\x9C$M\xE2\x80\x9D",
       "70" + g + "000",
       70000,
       {{"1234.5", 1234.5}, {"0.000001", 0.000001}, {"$2.5", 2.5}, {"", std::nullopt}}},
  };
  for (const auto& c : cases) {
    EvidenceField row{"Umsatz Nord", "", "usd", "t", std::nullopt, "check this number", "Umsatz Nord;4,7"};
    row.scale = c.scale;
    EvidenceEditorModel editor(LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "a.csv", {row}), {}, c.mark);
    EXPECT_EQ(editor.scaleLine(0), c.fileLine);
    EXPECT_EQ(editor.scaleChoice(0), c.choice);
    EXPECT_EQ(editor.rowProblem(0), "check this number");
    EXPECT_TRUE(selectEvidenceMetrics(editor.rows(), c.mark).metrics.empty());

    editor.confirmScale(0);
    EXPECT_EQ(editor.rows()[0].valueText, c.choice) << "the field holds what is sent";
    EXPECT_FALSE(editor.scaleChoice(0));
    EXPECT_EQ(editor.scaleLine(0), c.fileLine);
    EXPECT_FALSE(editor.rowProblem(0));
    auto selection = selectEvidenceMetrics(editor.rows(), c.mark);
    ASSERT_EQ(selection.metrics.size(), 1u);
    EXPECT_EQ(selection.metrics[0].value, c.confirmed);

    for (const auto& step : c.typed) {
      editor.edit(0, &EvidenceField::valueText, step.typed);
      // While a typed value reads two ways, which is meant is asked first.
      if (!editor.readings(0)) {
        EXPECT_EQ(editor.scaleLine(0), c.fileLine) << step.typed;
      }
      selection = selectEvidenceMetrics(editor.rows(), c.mark);
      ASSERT_EQ(selection.metrics.size(), step.sent ? 1u : 0u) << step.typed;
      if (step.sent) {
        EXPECT_EQ(selection.metrics[0].value, *step.sent) << step.typed;
      }
    }
  }
  // A unit that scales is the typed value's own: the section's scale is not
  // applied behind it.
  EvidenceField row{"Umsatz", "4,7", "Tsd. $", "t", std::nullopt, "check this number"};
  row.scale = SectionScale{"Mio. \xE2\x82\xAC", 6, "4,7"};
  EXPECT_EQ(checkEvidenceRow(row, DecimalMark::comma).metric->value, 4700);
}

// A count has no fraction: of a value's two readings the whole one is
// meant, so the row goes without asking once its unit is "count"; other
// units still ask.
TEST(EvidenceReviewModel, ACountSettlesAValueThatReadsTwoWays) {
  const std::vector<EvidenceField> period = {{"Kunden", "1.234", "", "t", "1234"}, {"Rate", "1.234", "", "t", "1234"}};
  const std::vector<EvidenceField> comma = {{"Kunden", "1234", "", "t", "1,234"}, {"Rate", "1234", "", "t", "1,234"}};
  for (const auto& [rows, mark] : {std::pair(period, DecimalMark::period), std::pair(comma, DecimalMark::comma)}) {
    EvidenceEditorModel editor(LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "a.csv", rows), {}, mark);
    editor.edit(0, &EvidenceField::unit, "Count");
    editor.edit(1, &EvidenceField::unit, "percent");
    EXPECT_EQ(editor.rows()[0].valueText, "1234");
    EXPECT_FALSE(editor.readings(0));
    EXPECT_EQ(editor.rowProblem(1), "check this number");
    const auto selection = selectEvidenceMetrics(editor.rows(), mark);
    ASSERT_EQ(selection.metrics.size(), 1u);
    EXPECT_EQ(selection.metrics[0].value, 1234);
    EXPECT_EQ(selection.leftBehind, std::vector<std::string>{"Rate"});
  }
}

// Every row that stays behind is named, also one whose number could not be
// read.
TEST(EvidenceReviewModel, RowsWithoutANumberAreNamedAmongThoseLeftBehind) {
  const std::vector<EvidenceField> rows = {{"Umsatz", "1234,56", "usd", "t"},
                                           {"Fehler 1,2,3", "", "", "t"},
                                           {"Besucher", "1234", "", "t", "1,234"},
                                           {"", "", "", "t"}};
  const auto selection = selectEvidenceMetrics(rows, DecimalMark::comma);
  ASSERT_EQ(selection.metrics.size(), 1u);
  EXPECT_EQ(selection.leftBehind, (std::vector<std::string>{"Fehler 1,2,3", "Besucher"}));
}

// What the review shows of a file's rows, it reads back as the numbers the
// file holds, in each convention.
TEST(EvidenceReviewModel, ReadRowsReadBackAsTheirNumbers) {
  const std::string table =
      "Umsatz;1.234,56;USD\nAnteil;12,5 %;\nLadezeit;250 ms;\nVerlust;(0,5);Dollar\nKunden;1.234;count\n"
      "Dauer;3 Minuten;\nKlein;0,00005;USD\n";
  for (const auto mark : {DecimalMark::period, DecimalMark::comma}) {
    const auto rows = LocalEvidenceParser::fieldsFromCSVText(table, mark, "t");
    const auto selection = selectEvidenceMetrics(rows, mark);
    EXPECT_TRUE(selection.leftBehind.empty());
    std::vector<std::pair<double, MetricUnit>> values;
    for (const auto& metric : selection.metrics) values.emplace_back(metric.value, metric.unit);
    EXPECT_EQ(values, (std::vector<std::pair<double, MetricUnit>>{{1234.56, MetricUnit::usd},
                                                                  {12.5, MetricUnit::percent},
                                                                  {0.25, MetricUnit::seconds},
                                                                  {-0.5, MetricUnit::usd},
                                                                  {1234, MetricUnit::count},
                                                                  {180, MetricUnit::seconds},
                                                                  {0.00005, MetricUnit::usd}}));
    // Retyped as shown, each value reads the same.
    for (const auto& row : rows) {
      EvidenceField typed = row;
      typed.otherReading.reset();
      EXPECT_EQ(checkEvidenceRow(typed, mark).metric->value, checkEvidenceRow(row, mark).metric->value)
          << row.valueText;
    }
  }
}

// A typed value with a unit that scales it is sent exactly as written:
// 350 ms is 0.35 seconds, not 0.35000000000000003, in each convention.
TEST(EvidenceReviewModel, TypedUnitsConvertExactly) {
  struct Case {
    std::string value;
    std::string unit;
    DecimalMark mark;
    double sent;
    MetricUnit as;
  };
  const std::vector<Case> cases = {
      {"350", "ms", DecimalMark::period, 0.35, MetricUnit::seconds},
      {"350 ms", "", DecimalMark::comma, 0.35, MetricUnit::seconds},
      {"1,5 min", "", DecimalMark::comma, 90, MetricUnit::seconds},
      {"1.5", "Minuten", DecimalMark::period, 90, MetricUnit::seconds},
      {"8,2", "Stunden", DecimalMark::comma, 29520, MetricUnit::seconds},
      {"16.1 ms", "seconds", DecimalMark::period, 0.0161, MetricUnit::seconds},
      {"1,2", "Mio. $", DecimalMark::comma, 1200000, MetricUnit::usd},
      {"3000000000", "count", DecimalMark::period, 3000000000, MetricUnit::count},
  };
  for (const auto& c : cases) {
    const auto checked = checkEvidenceRow({"Metric", c.value, c.unit, "t"}, c.mark);
    ASSERT_TRUE(checked.metric) << c.value << " " << c.unit;
    EXPECT_EQ(checked.metric->value, c.sent) << c.value << " " << c.unit;
    EXPECT_EQ(checked.metric->unit, c.as) << c.value << " " << c.unit;
  }
}

// A row that asks shows what the file said until it can be sent; the value
// fields are as wide as the longest value read, so none is shown cut.
TEST(EvidenceReviewModel, WhatTheFileSaidAndLongValuesStayInView) {
  const auto item = LocalEvidenceItem::make(
      LocalEvidenceSourceKind::pdf, "a.pdf",
      {{"Nord", "", "", "t", std::nullopt, "check this number", "Nord 4,7"}, {"Views", "3000000000", "count", "t"}});
  EvidenceEditorModel editor(item, {}, DecimalMark::comma);
  EXPECT_EQ(editor.rowSource(0), "In the file: \xE2\x80\x9CNord 4,7\xE2\x80\x9D");
  EXPECT_FALSE(editor.rowSource(1));
  EXPECT_EQ(editor.valueFieldChars(), 10);
  editor.edit(0, &EvidenceField::valueText, "4,7 Mio.");
  editor.edit(0, &EvidenceField::unit, "usd");
  EXPECT_FALSE(editor.rowProblem(0));
  EXPECT_FALSE(editor.rowSource(0)) << "the row is settled";
  const auto selection = selectEvidenceMetrics(editor.rows(), DecimalMark::comma);
  ASSERT_EQ(selection.metrics.size(), 2u);
  EXPECT_EQ(selection.metrics[0].value, 4700000);
  EXPECT_EQ(selection.metrics[1].value, 3000000000);
  EXPECT_EQ(EvidenceEditorModel(LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "b.csv", {{"A", "5", "", "t"}}),
                                {}, DecimalMark::period)
                .valueFieldChars(),
            8);
}

// A row that asks which of its numbers is the value offers each; one answer
// takes a column for every row that asks about it.
TEST(EvidenceReviewModel, ChoicesRowByRowAndForTheWholeFile) {
  const auto asking = [](const std::string& label, std::vector<ValueChoice> choices) {
    EvidenceField row{label, "", "", "t", std::nullopt, "several numbers: pick one"};
    row.choices = std::move(choices);
    return row;
  };
  const std::vector<EvidenceField> rows = {
      asking("Besucher", {{"KW 50", "812", ""}, {"KW 51", "790", ""}}),
      asking("Umsatz", {{"KW 50", "12345,6", "EUR"}, {"KW 51", "11900", "EUR"}}),
      asking("Top", {{"", "10", ""}, {"", "55", "percent"}}),
  };
  EvidenceEditorModel editor(LocalEvidenceItem::make(LocalEvidenceSourceKind::csv, "a.csv", rows), {},
                             DecimalMark::comma);
  EXPECT_EQ(editor.fileColumns(), (std::vector<std::string>{"KW 50", "KW 51"}));
  EXPECT_EQ(useColumnText("KW 51"), "Use column \xE2\x80\x9CKW 51\xE2\x80\x9D for every row");
  editor.pickChoice(2, 1);
  EXPECT_EQ(editor.rows()[2].valueText, "55");
  EXPECT_EQ(editor.rows()[2].unit, "percent");
  EXPECT_TRUE(editor.choices(2).empty()) << "answered";
  editor.pickColumnEverywhere("KW 51");
  EXPECT_EQ(editor.rows()[0].valueText, "790");
  EXPECT_EQ(editor.rows()[1].valueText, "11900");
  EXPECT_EQ(editor.rows()[1].unit, "EUR");
  EXPECT_TRUE(editor.fileColumns().empty());
  const auto selection = selectEvidenceMetrics(editor.rows(), DecimalMark::comma);
  EXPECT_EQ(selection.metrics.size(), 1u) << "Besucher and Umsatz still need a unit the app sends";
  // Out of range asks nothing of the rows.
  editor.pickChoice(7, 0);
  editor.pickChoice(0, 9);
}

}  // namespace
}  // namespace bv
