#include "evidence/evidence_file_reading.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <clocale>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <tuple>

#include "core/concurrency/cancelled.h"
#include "drawn_fixtures.h"
#include "evidence/evidence_file_kinds.h"
#include "evidence/local_file_error.h"
#include "evidence_printers.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "test_reader.h"

namespace bv {
namespace {

// fontconfig's configuration, loaded by the first drawing, goes at the end
// (after the drawings of this binary's tests).
class FontconfigRelease final : public testing::Environment {
 public:
  void TearDown() override {
    cairo_debug_reset_static_data();
    FcFini();
  }
};
const auto* const kRelease = testing::AddGlobalTestEnvironment(new FontconfigRelease);

// Files read as the app reads them: opened here, decoded in the reader program.
class ReaderTest : public testing::Test {
 protected:
  std::filesystem::path at(const std::string& name) const { return dir.path() / name; }
  std::filesystem::path text(const std::string& name, const std::string& content) const {
    test::writeBytes(at(name), content);
    return at(name);
  }
  std::optional<LocalEvidenceItem> read(const std::filesystem::path& file, ReaderLimits limits = {},
                                        metric_number::DecimalMark mark = metric_number::DecimalMark::period) {
    auto reader = test::testReader(limits);
    reader.decimal = mark;
    auto read = readEvidenceFile(reader, file);
    if (!read) return std::nullopt;
    return read->item;
  }
  static std::vector<std::pair<std::string, std::string>> labelsAndValues(const LocalEvidenceItem& item) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& f : item.fields) out.emplace_back(f.label, f.valueText);
    return out;
  }
  // The reason a file was refused, or "" when it was read.
  std::string refusal(const std::filesystem::path& file, ReaderLimits limits = {}) {
    try {
      read(file, limits);
    } catch (const LocalFileError& error) {
      EXPECT_EQ(error.name(), file.filename().string());
      return error.what();
    }
    return "";
  }

  test::TempDir dir;
};

TEST_F(ReaderTest, RecognisesTextInADrawnImage) {
  test::writeTextPNG(at("Dashboard.PNG"), {"Revenue: $1,234", "Active users 5,678", "Churn -2.5%"});
  const auto item = read(at("Dashboard.PNG"));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->sourceKind, LocalEvidenceSourceKind::image);
  EXPECT_EQ(item->sourceName, "Dashboard.PNG");
  ASSERT_EQ(item->fields.size(), 3u) << testing::PrintToString(item->fields);
  // "1,234" is a little more than one in the comma-decimal convention.
  EXPECT_EQ(item->fields[0], (EvidenceField{"Revenue", "1234", "usd", item->fields[0].observedAt, "1.234"}));
  EXPECT_EQ(item->fields[1].label, "Active users");
  EXPECT_EQ(item->fields[1].valueText, "5678");
  EXPECT_EQ(item->fields[2].valueText, "-2.5");
  EXPECT_EQ(item->fields[2].unit, "percent");
  EXPECT_EQ(item->fields[0].observedAt, item->fields[2].observedAt);
}

// Two windows side by side: lines at the same height are rows of their
// own, whether the windows stand far apart or close; a table's value far
// from its label stays in the label's row.
TEST_F(ReaderTest, TextSideBySideStaysInRowsOfItsOwn) {
  using Rows = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::vector<std::string> left;
    std::vector<std::string> right;
    double offset;
    Rows rows;
  };
  const Case cases[] = {
      {{"Signups 42", "Churn 3%"},
       {"Revenue $17", "Visits 9"},
       9,
       {{"Churn", "3"}, {"Revenue", "17"}, {"Signups", "42"}, {"Visits", "9"}}},
      {{"Signups 42", "Churn 3%"},
       {"Revenue $17", "Visits 9"},
       16,
       {{"Churn", "3"}, {"Revenue", "17"}, {"Signups", "42"}, {"Visits", "9"}}},
      {{"Signups", "Churn"}, {"42", "3%"}, 12, {{"Churn", "3"}, {"Signups", "42"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    test::writeColumnsPNG(at("Columns.png"), c.left, c.right, c.offset);
    const auto item = read(at("Columns.png"));
    ASSERT_TRUE(item);
    Rows rows;
    for (const auto& field : item->fields) rows.emplace_back(field.label, field.valueText);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, c.rows);
  }
}

// A screen capture: the window's text is read whatever stands beside it,
// light grey beside a black terminal too, and the terminal's own with it.
TEST_F(ReaderTest, ScreenTextIsReadWhateverLiesBesideIt) {
  const std::vector<std::string> window = {"Signups 42", "Churn 3%", "Revenue $17"};
  const std::vector<std::string> terminal = {"$ make test", "all tests passed"};
  struct Case {
    const char* name;
    double ink;
    std::vector<std::string> terminal;
  };
  const Case cases[] = {
      {"light grey beside a terminal", 0.72, terminal},
      {"black beside a terminal", 0, terminal},
      {"light grey alone", 0.72, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScreenShot shot = test::drawScreen(window, c.ink, c.terminal);
    const auto lines = recognizeScreenText(test::testReader(), shot, {});
    std::string read;
    for (const auto& line : lines) read += line + "\n";
    for (const auto& expected : window)
      EXPECT_NE(read.find(expected), std::string::npos) << expected << " in\n" << read;
    for (const auto& expected : c.terminal) {
      EXPECT_NE(read.find(expected), std::string::npos) << expected << " in\n" << read;
    }
  }
}

TEST_F(ReaderTest, AnImageWithoutTextGivesAnItemWithoutRows) {
  test::writeTextPNG(at("blank.png"), {});
  const auto item = read(at("blank.png"));
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->fields.empty());
}

TEST_F(ReaderTest, ReadsAPDFPageByPage) {
  test::writeTextPDF(at("Report.PDF"), {{"Weekly report", "Visitors: 1,200"}, {"Conversion 4.5%"}});
  const auto item = read(at("Report.PDF"));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->sourceKind, LocalEvidenceSourceKind::pdf);
  EXPECT_EQ(labelsAndValues(*item),
            (std::vector<std::pair<std::string, std::string>>{{"Visitors", "1200"}, {"Conversion", "4.5"}}))
      << "the title is not offered as a row";
}

TEST_F(ReaderTest, PDFReadingStopsAtFiftyPagesAndTheCharacterLimit) {
  std::vector<std::vector<std::string>> pages;
  for (int i = 1; i <= 60; ++i) pages.push_back({"Item " + std::to_string(i)});
  test::writeTextPDF(at("long.pdf"), pages);
  const auto item = read(at("long.pdf"));
  ASSERT_TRUE(item);
  ASSERT_EQ(item->fields.size(), 50u);
  EXPECT_EQ(item->fields.back().valueText, "50");

  std::vector<std::string> lines(1100, std::string(190, 'w') + " 7");
  test::writeTextPDF(at("dense.pdf"), {lines, {"After 1"}}, 6);
  const auto dense = read(at("dense.pdf"));
  ASSERT_TRUE(dense);
  EXPECT_TRUE(dense->fields.empty()) << "a first page over the limit leaves out it and everything after it";
}

TEST_F(ReaderTest, TablesAndText) {
  const auto csv = read(text("m.csv", "\xEF\xBB\xBFMetric,Value,Unit\nVisitors,1200,count\n"));
  ASSERT_TRUE(csv);
  EXPECT_EQ(csv->sourceKind, LocalEvidenceSourceKind::csv);
  EXPECT_EQ(labelsAndValues(*csv), (std::vector<std::pair<std::string, std::string>>{{"Visitors", "1200"}}));
  EXPECT_EQ(csv->fields[0].unit, "count");

  // A tab-separated line of "Revenue" and "1,200": the comma splits the
  // cells too, and the line they are joined into reads the number whole.
  const auto tsv = read(text("m.tsv", "Revenue\t1,200\n"));
  ASSERT_TRUE(tsv);
  EXPECT_EQ(tsv->sourceKind, LocalEvidenceSourceKind::csv);
  EXPECT_EQ(labelsAndValues(*tsv), (std::vector<std::pair<std::string, std::string>>{{"Revenue", "1200"}}));

  const auto txt = read(text("n.text",
                             "Signups 40\r\nUptime 2h\xE2\x80\xA8"
                             "Load 5 sec"));
  ASSERT_TRUE(txt);
  EXPECT_EQ(labelsAndValues(*txt),
            (std::vector<std::pair<std::string, std::string>>{{"Signups", "40"}, {"Uptime", "7200"}, {"Load", "5"}}));
}

// The reader reads numbers in the convention the app tells it: a German
// user's "1.234" is put to them, never committed silently.
TEST_F(ReaderTest, NumbersAreReadAsTheUserWritesThem) {
  test::writeTextPDF(at("Bericht.pdf"), {{"Kunden: 1.234", "Umsatz: 1.234,56 \xE2\x82\xAC", "Revenue 12345 USD"}});
  text("Bericht.txt", "Quote 12,5 %\nBesucher 1 234,5\n");
  using metric_number::DecimalMark;
  const auto pdfComma = read(at("Bericht.pdf"), {}, DecimalMark::comma);
  ASSERT_TRUE(pdfComma);
  ASSERT_EQ(pdfComma->fields.size(), 3u) << testing::PrintToString(pdfComma->fields);
  const std::string when = pdfComma->fields[0].observedAt;
  EXPECT_EQ(pdfComma->fields, (std::vector<EvidenceField>{{"Kunden", "1234", "", when, "1,234"},
                                                          {"Umsatz", "1234,56", "", when},
                                                          {"Revenue", "12345", "usd", when}}));
  const auto pdfPeriod = read(at("Bericht.pdf"));
  ASSERT_TRUE(pdfPeriod);
  EXPECT_EQ(labelsAndValues(*pdfPeriod), (std::vector<std::pair<std::string, std::string>>{
                                             {"Kunden", "1.234"}, {"Umsatz", "1234.56"}, {"Revenue", "12345"}}));
  EXPECT_EQ(pdfPeriod->fields[0].otherReading, "1234") << "English users are asked too";
  const auto txt = read(at("Bericht.txt"), {}, DecimalMark::comma);
  ASSERT_TRUE(txt);
  EXPECT_EQ(labelsAndValues(*txt),
            (std::vector<std::pair<std::string, std::string>>{{"Quote", "12,5"}, {"Besucher", "1234,5"}}));
  EXPECT_EQ(txt->fields[0].unit, "percent");
}

// Text as ASCII-only UTF-16 or UTF-32 units, as Excel's "Unicode-Text" and
// LibreOffice write them.
// A literal's bytes, NUL bytes included.
template <std::size_t N>
std::string bytesOf(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

std::string units(std::string_view text, std::size_t size, bool little) {
  std::string out;
  for (const char c : text) {
    std::string unit(size, '\0');
    unit[little ? 0 : size - 1] = c;
    out += unit;
  }
  return out;
}

// Text of any code points as UTF-16 or UTF-32 units without a byte-order mark.
template <class Char>
std::string unitsOf(std::basic_string_view<Char> text, bool little) {
  std::string out;
  for (const Char c : text) {
    for (std::size_t k = 0; k < sizeof(Char); ++k) {
      const std::size_t shift = 8 * (little ? k : sizeof(Char) - 1 - k);
      out += static_cast<char>((static_cast<std::uint32_t>(c) >> shift) & 0xFF);
    }
  }
  return out;
}

// The bytes spreadsheets write in Western locales: Windows-1252 (Excel's
// "CSV (Trennzeichen-getrennt)", LibreOffice's "Westeuropa (Windows-1252)"),
// UTF-16 with a byte-order mark and tabs (Excel's "Unicode-Text"), UTF-8
// with one (Excel's "CSV UTF-8"), and UTF-16 or UTF-32 without one.
TEST_F(ReaderTest, TextInTheEncodingsSpreadsheetsWrite) {
  using metric_number::DecimalMark;
  struct Case {
    std::string name;
    std::string bytes;
    std::vector<std::pair<std::string, std::string>> rows;
    bool windows1252 = false;
  };
  const std::string utf16Table =
      "\xFF\xFE" + units("Kennzahl\tWert\r\nUmsatz\t1.234,56\r\nKosten\t987,65\r\n", 2, true);
  const std::vector<Case> cases = {
      {"excel.csv",
       "Kennzahl;Wert\r\nUmsatz \x80;1.234,56\r\nGr\xF6\xDF\x65;12\r\nM\xE4rz \xFC;5\r\n",
       {{"Umsatz \xE2\x82\xAC", "1234,56"}, {"Gr\xC3\xB6\xC3\x9F\x65", "12"}, {"M\xC3\xA4rz \xC3\xBC", "5"}},
       true},
      {"libreoffice.csv",
       "\"Kennzahl\";\"Wert\"\n\"Stra\xDF\x65\";\"1.234,56\"\n",
       {{"Stra\xC3\x9F\x65", "1234,56"}},
       true},
      {"unicode.txt", utf16Table, {{"Umsatz", "1234,56"}, {"Kosten", "987,65"}}},
      {"unicode.csv", utf16Table, {{"Umsatz", "1234,56"}, {"Kosten", "987,65"}}},
      {"big.csv", "\xFE\xFF" + units("Umsatz;1.234,56\n", 2, false), {{"Umsatz", "1234,56"}}},
      {"euro.txt",
       bytesOf("\xFF\xFE") + units("Umsatz ", 2, true) + bytesOf("\xAC\x20") + units(" 5", 2, true),
       {{"Umsatz \xE2\x82\xAC", "5"}}},
      {"utf8.csv", "\xEF\xBB\xBFsep=;\r\nUmsatz;1,5\r\n", {{"Umsatz", "1,5"}}},
      {"nomark16.txt", units("Revenue: 1234", 2, true), {{"Revenue", "1234"}}},
      {"nomark16be.txt", units("Revenue: 1234", 2, false), {{"Revenue", "1234"}}},
      {"nomark32.txt", units("Revenue: 1234", 4, true), {{"Revenue", "1234"}}},
      {"marked32.txt", bytesOf("\xFF\xFE\0\0") + units("Revenue: 1234", 4, true), {{"Revenue", "1234"}}},
      // Without a mark, characters whose code point is a multiple of 256
      // (a NUL where Latin text has none) or outside the first plane.
      {"box16.txt",
       unitsOf<char16_t>(u"Umsatz \u2500 5\nKosten 7\n", true),
       {{"Umsatz \xE2\x94\x80", "5"}, {"Kosten", "7"}}},
      {"macron16be.txt",
       unitsOf<char16_t>(u"\u0100rger 3\nKosten 7\n", false),
       {{"\xC4\x80rger", "3"}, {"Kosten", "7"}}},
      {"sun16.txt", unitsOf<char16_t>(u"Sonne \u2600 Stunden 4\n", true), {{"Sonne \xE2\x98\x80 Stunden", "4"}}},
      {"emoji32.txt",
       unitsOf<char32_t>(U"Umsatz \U0001F4C8 12\nKosten 7\n", true),
       {{"Umsatz \xF0\x9F\x93\x88", "12"}, {"Kosten", "7"}}},
      {"emoji32be.txt", unitsOf<char32_t>(U"\U0001F600 Besucher 9\n", false), {{"\xF0\x9F\x98\x80 Besucher", "9"}}},
  };
  for (const auto& c : cases) {
    auto reader = test::testReader();
    reader.decimal = DecimalMark::comma;
    const auto read = readEvidenceFile(reader, text(c.name, c.bytes));
    ASSERT_TRUE(read) << c.name;
    EXPECT_EQ(labelsAndValues(read->item), c.rows) << c.name;
    EXPECT_EQ(read->readAsWindows1252, c.windows1252) << c.name;
    // The review says how the file was read.
    const std::string note = readEvidenceNote(*read, c.name);
    EXPECT_EQ(note.find("Windows-1252") != std::string::npos, c.windows1252) << note;
  }
}

// Bytes no encoding reads, or NUL bytes in no pattern of UTF-16 or UTF-32
// (a workbook named .csv), are refused with what to do; NUL bytes are never
// read as UTF-8.
TEST_F(ReaderTest, TextNoEncodingReadsIsRefusedWithWhatToDo) {
  const std::string saveAs = "Save it as CSV UTF-8 in your spreadsheet program";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"undefined.csv", "Umsatz;5\x81\n"},
      {"marked.csv", "\xEF\xBB\xBFUmsatz;\xE4\n"},
      {"workbook.csv", bytesOf("PK\x03\x04\x14\0\x06\0\x08\0\0\0!\0Umsatz;5")},
      {"nul.txt", bytesOf("Revenue: 1\0"
                          "234")},
      {"odd16.txt", bytesOf("\xFF\xFE") + units("Revenue: 1234", 2, true) + "R"},
      {"lone.txt", bytesOf("\xFF\xFE\x00\xD8\x35\x00")},
  };
  for (const auto& [name, bytes] : cases) {
    const std::string why = refusal(text(name, bytes));
    EXPECT_NE(why.find(saveAs), std::string::npos) << name << ": " << why;
  }
}

// UTF-16 without a mark, mostly outside Latin: rule lines of box drawing,
// Cyrillic, CJK. Their NUL bytes fall on both sides, but one byte order
// reads as lines; where none reads as a person's text, the refusal names
// the encoding and what to do, not "not a text file".
TEST_F(ReaderTest, UnicodeWithoutAMarkMostlyOutsideLatin) {
  struct Case {
    std::string name;
    std::string bytes;
    std::vector<std::pair<std::string, std::string>> values;
  };
  const std::vector<Case> cases = {
      {"rules16.txt",
       unitsOf<char16_t>(u"Kennzahl    Wert\n\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
                         u"\u2500\u2500\u2500\u2500\nUmsatz      1234\nKosten       987\n",
                         true),
       {{"Umsatz", "1234"}, {"Kosten", "987"}}},
      {"cyrillic16be.txt",
       unitsOf<char16_t>(
           u"\u0412\u044B\u0440\u0443\u0447\u043A\u0430 1234\n\u0420\u0430\u0441\u0445\u043E\u0434\u044B 987\n", false),
       {{"\xD0\x92\xD1\x8B\xD1\x80\xD1\x83\xD1\x87\xD0\xBA\xD0\xB0", "1234"},
        {"\xD0\xA0\xD0\xB0\xD1\x81\xD1\x85\xD0\xBE\xD0\xB4\xD1\x8B", "987"}}},
      {"cjk16.txt",
       unitsOf<char16_t>(u"\u58F2\u4E0A 1234\r\n\u8CBB\u7528 987\r\n", true),
       {{"\xE5\xA3\xB2\xE4\xB8\x8A", "1234"}, {"\xE8\xB2\xBB\xE7\x94\xA8", "987"}}},
  };
  for (const auto& c : cases) {
    const auto item = read(text(c.name, c.bytes), {}, metric_number::DecimalMark::comma);
    ASSERT_TRUE(item) << c.name;
    // The rows with a value; a rule or heading line may give a row without.
    std::vector<std::pair<std::string, std::string>> values;
    for (const auto& row : labelsAndValues(*item)) {
      if (!row.second.empty()) values.push_back(row);
    }
    EXPECT_EQ(values, c.values) << c.name;
  }
  // Lines in one byte order, but with a character no text holds (private use).
  const std::string why =
      refusal(text("private16.txt", unitsOf<char16_t>(u"\u2500\u2500\u2500\u2500\uE000 5\n", true)));
  EXPECT_NE(why.find("UTF-16 without a byte-order mark"), std::string::npos) << why;
  EXPECT_NE(why.find("Save it as UTF-8 or with a byte-order mark"), std::string::npos) << why;
}

// A PDF's lines are read as any line is: a scale word scales the number or
// makes the row ask.
TEST_F(ReaderTest, ScaleWordsInAPDF) {
  test::writeTextPDF(at("Quartal.pdf"), {{"Umsatz 1,2 Mio. $", "Kosten 2 Billion"}});
  const auto pdf = read(at("Quartal.pdf"), {}, metric_number::DecimalMark::comma);
  ASSERT_TRUE(pdf);
  ASSERT_EQ(pdf->fields.size(), 2u) << testing::PrintToString(pdf->fields);
  const std::string when = pdf->fields[0].observedAt;
  EXPECT_EQ(pdf->fields,
            (std::vector<EvidenceField>{{"Umsatz", "1200000", "usd", when},
                                        {"Kosten 2 Billion", "", "", when, std::nullopt, "check this number"}}));
}

// One reading of a table whatever brought it: the same table as a PDF, a
// CSV file and Excel's "Unicode text" (UTF-16, tabs) saved as .txt reads
// alike in both conventions, the scale its title names beside the week
// making every value ask under it, beside what the file said.
TEST_F(ReaderTest, ATableReadsAlikeWhateverBroughtIt) {
  using metric_number::DecimalMark;
  test::writeTextPDF(at("Umsatz.pdf"),
                     {{"Umsatz KW 50 (Mio. \xE2\x82\xAC)", "Region    Umsatz", "Nord    4,7", "S\xC3\xBC\x64    3,2"}});
  text("Umsatz.csv", "Umsatz KW 50 (Mio. \xE2\x82\xAC)\nRegion;Umsatz\nNord;4,7\nS\xC3\xBC\x64;3,2\n");
  text("Umsatz.txt", bytesOf("\xFF\xFE") + unitsOf<char16_t>(u"Umsatz KW 50 (Mio. \u20AC)\r\nRegion\tUmsatz\r\n"
                                                             u"Nord\t4,7\r\nS\u00FCd\t3,2\r\n",
                                                             true));
  for (const auto mark : {DecimalMark::period, DecimalMark::comma}) {
    for (const std::string name : {"Umsatz.pdf", "Umsatz.csv", "Umsatz.txt"}) {
      auto item = read(at(name), {}, mark);
      ASSERT_TRUE(item) << name;
      ASSERT_EQ(item->fields.size(), 2u) << name << testing::PrintToString(item->fields);
      const std::string when = item->fields[0].observedAt;
      // The PDF's columns stand as far apart as its layout puts them.
      for (auto& field : item->fields) {
        if (!field.sourceText) continue;
        std::string& source = *field.sourceText;
        source.erase(std::unique(source.begin(), source.end(), [](char a, char b) { return a == ' ' && b == ' '; }),
                     source.end());
      }
      const std::string separator = name.ends_with(".csv") ? ";" : " ";
      const std::string under = "under \xE2\x80\x9CMio. \xE2\x82\xAC\xE2\x80\x9D";
      const auto scale = [&](const char* period) {
        std::string file = period;
        if (mark == DecimalMark::comma) std::replace(file.begin(), file.end(), '.', ',');
        return SectionScale{"Mio. \xE2\x82\xAC", 6, file};
      };
      EXPECT_EQ(
          item->fields,
          (std::vector<EvidenceField>{
              {"Nord", "", "", when, std::nullopt, under, "Nord" + separator + "4,7", scale("4.7")},
              {"S\xC3\xBC\x64", "", "", when, std::nullopt, under, "S\xC3\xBC\x64" + separator + "3,2", scale("3.2")}}))
          << name;
    }
  }
}

// Text that is a table, whatever its extension or encoding: Excel's and
// LibreOffice's "Unicode text" keeps its unit column, its negative amounts
// in parentheses and its quoted cells; a CSV whose only separator would cut
// its numbers ("Visitors 12,500"), also one that "sep=" names, is read as
// lines of text.
TEST_F(ReaderTest, TablesAndLinesInEachConvention) {
  using metric_number::DecimalMark;
  using Rows = std::vector<std::tuple<std::string, std::string, std::string, std::optional<std::string>>>;
  struct Case {
    std::string name;
    std::string bytes;
    Rows period;
    Rows comma;
  };
  const std::string unicodeText =
      bytesOf("\xFF\xFE") + unitsOf<char16_t>(
                                u"Kennzahl\tWert\tEinheit\r\nUmsatz\t(2.345,67)\tEUR\r\n"
                                u"\"Kosten, \"\"netto\"\"\"\t1.234\tcount\r\nLadezeit\t350\tms\r\n",
                                true);
  const Rows unicodeRows = {{"Umsatz", "-2345.67", "EUR", std::nullopt},
                            {"Kosten, \"netto\"", "1234", "count", std::nullopt},
                            {"Ladezeit", "0.35", "seconds", std::nullopt}};
  const Rows unicodeRowsComma = {{"Umsatz", "-2345,67", "EUR", std::nullopt},
                                 {"Kosten, \"netto\"", "1234", "count", std::nullopt},
                                 {"Ladezeit", "0,35", "seconds", std::nullopt}};
  const Rows visitors = {{"Visitors", "12500", "", "12.5"}, {"Signups", "1200", "", "1.2"}};
  const Rows besucher = {{"Visitors", "12,5", "", "12500"}, {"Signups", "1,2", "", "1200"}};
  const std::vector<Case> cases = {
      {"unicode.txt", unicodeText, unicodeRows, unicodeRowsComma},
      {"unicode.text", unicodeText, unicodeRows, unicodeRowsComma},
      {"visitors.csv", "Visitors 12,500\nSignups 1,200\n", visitors, besucher},
      {"named.csv", "sep=,\nVisitors 12,500\nSignups 1,200\n", visitors, besucher},
      {"elsewhere.csv",
       "sep=;\nVisitors,12\nSignups,7\n",
       {{"Visitors", "12", "", std::nullopt}, {"Signups", "7", "", std::nullopt}},
       {{"Visitors", "12", "", std::nullopt}, {"Signups", "7", "", std::nullopt}}},
      {"long.csv",
       "Views,3000000000\nUmsatz,3 Mrd.\n",
       {{"Views", "3000000000", "", std::nullopt}, {"Umsatz", "3000000000", "", std::nullopt}},
       {{"Views", "3000000000", "", std::nullopt}, {"Umsatz", "3000000000", "", std::nullopt}}},
  };
  for (const auto& c : cases) {
    for (const auto mark : {DecimalMark::period, DecimalMark::comma}) {
      const auto item = read(text(c.name, c.bytes), {}, mark);
      ASSERT_TRUE(item) << c.name;
      Rows rows;
      for (const auto& f : item->fields) rows.emplace_back(f.label, f.valueText, f.unit, f.otherReading);
      EXPECT_EQ(rows, mark == DecimalMark::comma ? c.comma : c.period) << c.name;
    }
  }
}

TEST_F(ReaderTest, OtherExtensionsAreNotTouched) {
  EXPECT_FALSE(read(at("notes")));
  EXPECT_FALSE(read(at("data.xlsx")));
  EXPECT_FALSE(read(at(".pdf")));
}

// Every kind the app takes has its decoder in the program: an empty file
// is answered, or refused for what it holds, never refused as a kind the
// program does not know.
TEST_F(ReaderTest, EveryKindHasItsDecoderInTheProgram) {
  const std::string mismatch = "the file reader does not match this version of the app; reinstall it";
  const auto file = text("empty", "");
  for (const EvidenceFileKind& kind : kEvidenceFileKinds) {
    const UniqueFd input = openEvidenceFile(file, "empty", kind.maxBytes);
    try {
      runEvidenceReader(test::testReader(), kind.reader, input.get(), "empty", kind.maxBytes, {});
    } catch (const LocalFileError& error) {
      EXPECT_NE(std::string(error.what()), mismatch) << kind.reader;
    }
  }
}

// The program refuses a kind it has no decoder for, as a program that does
// not match the app.
TEST_F(ReaderTest, TheProgramRefusesAKindItHasNoDecoderFor) {
  const auto file = text("m.csv", "A,1\n");
  for (const std::string kind : {"spreadsheet", "CSV", ""}) {
    const UniqueFd input = openEvidenceFile(file, "m.csv", kMaxTextBytes);
    try {
      runEvidenceReader(test::testReader(), kind, input.get(), "m.csv", kMaxTextBytes, {});
      ADD_FAILURE() << "\"" << kind << "\" was read";
    } catch (const LocalFileError& error) {
      EXPECT_EQ(std::string(error.what()), "the file reader does not match this version of the app; reinstall it")
          << kind;
    }
  }
}

// Each limit of the reader, hit by a file that needs more.
TEST_F(ReaderTest, TheReadersLimitsEndItWithTheFilesError) {
  test::writeNoisePNG(at("noise.png"), 2000, 2000);
  test::writeBlankPNG(at("wide.png"), 6000, 6000);
  struct Case {
    std::string file;
    ReaderLimits limits;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"noise.png", {.cpuSeconds = 1, .wallClock = std::chrono::seconds(600)}, "it took too long"},
      {"noise.png", {.wallClock = std::chrono::milliseconds(300)}, "it took too long"},
      {"wide.png", {.memoryBytes = 300ull << 20}, "it took too much memory"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(at(c.file), c.limits), c.reason) << c.file;
}

// The header alone refuses an image past the pixel limit: the rows behind
// it are never decoded, so a memory limit far below what they would take
// (2000 rows of 60000 pixels) is never reached.
TEST_F(ReaderTest, AnImageTooLargeIsRefusedByItsHeader) {
  test::writeBytes(at("huge.png"), test::pngWithRows(60000, 60000, 2000));
  EXPECT_EQ(refusal(at("huge.png"), {.memoryBytes = 256ull << 20}),
            "the image is larger than 40 megapixels, the most this app reads");
}

// Stand-ins for the reader, each ending one way: its exit status and the
// signal that ended it are read apart, by cause, never from what it wrote.
TEST_F(ReaderTest, TheReadersEndingIsTheFilesError) {
  const std::string mismatch = "the file reader does not match this version of the app; reinstall it";
  struct Case {
    std::string script;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"exit 4", "it took too much memory"},
      {"exit 5", "it took too long"},
      {"kill -XCPU $$", "it took too long"},
      {"kill -KILL $$", "it took too long"},
      {"exit 3", "the file reader cannot confine itself on this system"},
      {"exit 2", mismatch},
      {"exit 6", mismatch},
      {"exit 7", "the file reader could not read it or could not answer"},
      {"kill -SEGV $$", "it is damaged"},
      {"kill -ABRT $$", "it is damaged"},
      {"echo 'Out of memory' >&2; exit 1", "it is damaged"},
      {"exit 24", "it is damaged"},  // SIGXCPU's number, as an exit status
      {"exit 0", "it is damaged"},   // no answer
  };
  const auto file = text("m.csv", "A,1\n");
  for (const auto& c : cases) {
    const auto program = dir.path() / "reader";
    std::filesystem::remove(program);
    test::writeBytes(program, "#!/bin/sh\nulimit -c 0\n" + c.script + "\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    try {
      readEvidenceFile({program, {}}, file);
      ADD_FAILURE() << c.script << " was read";
    } catch (const LocalFileError& error) {
      EXPECT_EQ(std::string(error.what()), c.reason) << c.script;
    }
  }
}

// What a reader leaves running ends with it, after a normal end too.
TEST_F(ReaderTest, NothingTheReaderStartedOutlivesIt) {
  const auto program = dir.path() / "reader";
  const auto left = dir.path() / "left";
  test::writeBytes(program, "#!/bin/sh\nsleep 300 </dev/null >/dev/null 2>&1 &\necho $! > '" + left.string() +
                                "'\nprintf '{\"rows\":[],\"rowsLeftOut\":0}'\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const auto read = readEvidenceFile({program, {}}, text("m.csv", "A,1\n"));
  ASSERT_TRUE(read);
  std::ifstream in(left);
  pid_t pid = 0;
  in >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(test::eventually([&] {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close == std::string::npos || line.substr(close + 2, 1) == "Z";  // gone, or a zombie
  }));
}

TEST_F(ReaderTest, AStopKillsTheReaderAtOnce) {
  test::writeNoisePNG(at("noise.png"), 2000, 2000);
  std::stop_source stop;
  std::thread stopper([&] { stop.request_stop(); });
  EXPECT_THROW(readEvidenceFile(test::testReader(), at("noise.png"), stop.get_token()), Cancelled);
  stopper.join();
}

TEST_F(ReaderTest, AMissingReaderProgramIsTheFilesError) {
  const EvidenceReaderProgram missing{dir.path() / "no-such-reader", {}};
  try {
    readEvidenceFile(missing, text("m.csv", "A,1\n"));
    FAIL() << "read without a reader";
  } catch (const LocalFileError& error) {
    EXPECT_EQ(std::string(error.what()), "the file reader could not be started (it was not found)");
  }
}

// The system's texts follow the locale's messages ("Datei oder Verzeichnis
// nicht gefunden"); a sentence the user reads keeps the app's own words.
TEST_F(ReaderTest, SystemErrorsAreSaidInTheAppsWords) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  ASSERT_TRUE(std::setlocale(LC_ALL, "de_DE.UTF-8")) << "the tests need the de_DE.UTF-8 locale";
  try {
    openEvidenceFile(dir.path() / "gone.csv", "gone.csv", 1000);
    ADD_FAILURE() << "opened a file that is not there";
  } catch (const LocalFileError& error) {
    EXPECT_EQ(std::string(error.what()), "it could not be opened (it was not found)");
  }
  std::setlocale(LC_ALL, before.c_str());
}

// The app's reading goes through the program it is given; without one it
// says so once in the log and in every read, and leaves other kinds alone.
TEST_F(ReaderTest, TheAppsReadingSaysWhenTheProgramIsMissing) {
  const auto csv = text("m.csv", "Metric,Value,Unit\nVisitors,1200,count\n");
  const auto other = text("notes.xyz", "x");
  const ScreenShot blank = RGBImage{1, 1, std::vector<std::uint8_t>(3, 255)};
  {
    const EvidenceReading reading = evidenceReading(test::testReader());
    const auto read = reading.readFile(csv, {});
    ASSERT_TRUE(read);
    EXPECT_EQ(labelsAndValues(read->item), (std::vector<std::pair<std::string, std::string>>{{"Visitors", "1200"}}));
    EXPECT_FALSE(reading.readFile(other, {}));
  }
  test::CapturedLog log;
  const EvidenceReading reading = evidenceReading(std::nullopt);
  EXPECT_EQ(log.messages(log::domain::evidence),
            (std::vector<std::string>{"the file reader program brivanta-evidence-reader is not beside the app; files "
                                      "and screen captures cannot be read"}));
  EXPECT_FALSE(reading.readFile(other, {}));
  const std::string missing = "the file reader program brivanta-evidence-reader is not installed";
  const std::vector<std::pair<std::string, std::function<void()>>> reads = {
      {"m.csv", [&] { reading.readFile(csv, {}); }},
      {"screen capture", [&] { reading.recognizeScreenText(blank, {}); }},
  };
  for (const auto& [name, read] : reads) {
    try {
      read();
      ADD_FAILURE() << name << " read without a reader";
    } catch (const LocalFileError& error) {
      EXPECT_EQ(error.name(), name);
      EXPECT_EQ(std::string(error.what()), missing);
    }
  }
  EXPECT_EQ(log.messages(log::domain::evidence).size(), 1u);
}

}  // namespace
}  // namespace bv
