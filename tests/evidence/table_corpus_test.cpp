// Table files shaped as spreadsheets, banks, shops and analytics tools
// export them (tables/), each read as the app reads it and held to the rows
// written beside it (<file>.rows) under both number conventions. Asking is
// allowed; a wrong value is not. Prints how many values were wrong and the
// share of rows that asked where the file says plainly what it means.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/text/trim.h"
#include "evidence/evidence_file_reading.h"
#include "evidence_printers.h"
#include "numbers/metric_number.h"
#include "numbers/user_decimal_mark.h"
#include "support/scoped_locale.h"
#include "test_reader.h"

namespace bv {
namespace {

using metric_number::DecimalMark;

const std::filesystem::path kCorpus = BV_TABLE_CORPUS_DIR;

// One expected row: "label | value | unit" ("# " starts a comment). The value is a number written
// with a period ("1234.5": the row gives it, or asks), "?" (the file is not
// plain: the row must ask), "4.7 under 6" (the row must ask under a scale
// of 10^6, showing the file's 4.7) or "-" (no value in the file).
struct Expected {
  std::string label;
  std::string value;
  std::string unit;
};

std::vector<Expected> expectedRows(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<Expected> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.starts_with("# ")) continue;
    std::vector<std::string> parts;
    std::stringstream fields(line);
    for (std::string part; std::getline(fields, part, '|');) parts.push_back(text::trimWhitespace(part));
    parts.resize(3);
    rows.push_back({parts[0], parts[1], parts[2]});
  }
  return rows;
}

double number(std::string_view text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Whether a value text in the user's convention is `want`.
bool reads(const std::string& valueText, double want, DecimalMark mark) {
  const auto read = metric_number::readGrouped(valueText, mark);
  return read && read->value == want;
}

struct Tally {
  std::size_t wrong = 0;
  std::size_t plainRows = 0;
  std::vector<std::string> plainAsked;
};

// Checks one row against what the file means; counts a wrong value.
void check(const EvidenceField& row, const Expected& want, DecimalMark mark, Tally& tally, const std::string& where) {
  EXPECT_EQ(row.label, want.label) << where;
  EXPECT_EQ(row.unit, want.unit) << where << " " << testing::PrintToString(row);
  const bool asked = row.valueText.empty() || row.otherReading.has_value();
  const auto wrong = [&](const std::string& why) {
    ++tally.wrong;
    ADD_FAILURE() << where << ": " << why << " " << testing::PrintToString(row);
  };
  if (want.value == "-") {
    if (!row.valueText.empty()) wrong("a value where the file has none");
    return;
  }
  if (want.value == "?") {
    if (!asked) wrong("a value where the file is not plain");
    return;
  }
  if (const std::size_t under = want.value.find(" under "); under != std::string::npos) {
    if (!row.valueText.empty()) return wrong("a value taken under a scale");
    if (!row.doubt) wrong("no reason to ask");
    if (row.scale) {
      const bool same = reads(row.scale->fileValueText, number(want.value.substr(0, under)), mark) &&
                        row.scale->powerOfTen == std::stoi(want.value.substr(under + 7));
      if (!same) wrong("another scale or number than the file's");
    }
    return;
  }
  ++tally.plainRows;
  const double value = number(want.value);
  if (asked) {
    tally.plainAsked.push_back(where);
    if (!row.valueText.empty() && !reads(row.valueText, value, mark) && !reads(*row.otherReading, value, mark)) {
      wrong("neither reading is the file's");
    }
    return;
  }
  if (!reads(row.valueText, value, mark)) wrong("not the file's value");
}

TEST(TableCorpus, EveryFileReadsAsItsRowsSay) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(kCorpus)) {
    if (entry.path().extension() != ".rows") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const char* locale : {test::kPeriodDecimalLocale, test::kCommaDecimalLocale}) {
    test::ScopedLocale scoped(locale);
    auto reader = test::testReader();
    reader.decimal = decimalMarkOfLocale(locale);
    Tally tally;
    for (const auto& file : files) {
      const std::string name = file.filename().string();
      const auto want = expectedRows(file.string() + ".rows");
      const auto read = readEvidenceFile(reader, file);
      ASSERT_TRUE(read) << name;
      const auto& rows = read->item.fields;
      EXPECT_EQ(rows.size(), want.size()) << name << " in " << locale << ": " << testing::PrintToString(rows);
      for (std::size_t i = 0; i < std::min(rows.size(), want.size()); ++i) {
        check(rows[i], want[i], reader.decimal, tally, name + " row " + std::to_string(i + 1) + " in " + locale);
      }
    }
    std::printf("%s: %zu files, %zu wrong values; %zu of %zu plain rows asked (%.1f %%)\n", locale, files.size(),
                tally.wrong, tally.plainAsked.size(), tally.plainRows,
                tally.plainRows == 0 ? 0.0 : 100.0 * static_cast<double>(tally.plainAsked.size()) / tally.plainRows);
    for (const auto& where : tally.plainAsked) std::printf("  asked: %s\n", where.c_str());
    EXPECT_EQ(tally.wrong, 0u) << locale;
  }
}

}  // namespace
}  // namespace bv
