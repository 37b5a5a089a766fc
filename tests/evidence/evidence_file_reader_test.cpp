#include "evidence/readers/evidence_file_reader.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "core/concurrency/cancelled.h"
#include "drawn_fixtures.h"
#include "evidence/local_file_error.h"
#include "evidence/readers/image_file.h"
#include "evidence/readers/text_recognition.h"
#include "evidence_printers.h"
#include "support/temp_dir.h"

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

class ReaderTest : public testing::Test {
 protected:
  std::filesystem::path at(const std::string& name) const { return dir.path() / name; }
  std::filesystem::path text(const std::string& name, const std::string& content) const {
    test::writeBytes(at(name), content);
    return at(name);
  }
  static std::vector<std::pair<std::string, std::string>> labelsAndValues(const LocalEvidenceItem& item) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& f : item.fields) out.emplace_back(f.label, f.valueText);
    return out;
  }
  // The reason a file was refused, or "" when it was read.
  static std::string refusal(const std::filesystem::path& file) {
    try {
      readEvidenceFile(file);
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
  const auto item = readEvidenceFile(at("Dashboard.PNG"));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->sourceKind, LocalEvidenceSourceKind::image);
  EXPECT_EQ(item->sourceName, "Dashboard.PNG");
  ASSERT_EQ(item->fields.size(), 3u) << testing::PrintToString(item->fields);
  EXPECT_EQ(item->fields[0], (EvidenceField{"Revenue", "1234", "usd", item->fields[0].observedAt}));
  EXPECT_EQ(item->fields[1].label, "Active users");
  EXPECT_EQ(item->fields[1].valueText, "5678");
  EXPECT_EQ(item->fields[2].valueText, "-2.5");
  EXPECT_EQ(item->fields[2].unit, "percent");
}

TEST_F(ReaderTest, AnImageWithoutTextGivesAnItemWithoutRows) {
  test::writeTextPNG(at("blank.png"), {});
  const auto item = readEvidenceFile(at("blank.png"));
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->fields.empty());
}

TEST_F(ReaderTest, ReadsAPDFPageByPage) {
  test::writeTextPDF(at("Report.PDF"), {{"Weekly report", "Visitors: 1,200"}, {"Conversion 4.5%"}});
  const auto item = readEvidenceFile(at("Report.PDF"));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->sourceKind, LocalEvidenceSourceKind::pdf);
  EXPECT_EQ(labelsAndValues(*item), (std::vector<std::pair<std::string, std::string>>{
                                        {"Weekly report", ""}, {"Visitors", "1200"}, {"Conversion", "4.5"}}));
}

TEST_F(ReaderTest, PDFReadingStopsAtFiftyPagesAndTheCharacterLimit) {
  std::vector<std::vector<std::string>> pages;
  for (int i = 1; i <= 60; ++i) pages.push_back({"Page " + std::to_string(i)});
  test::writeTextPDF(at("long.pdf"), pages);
  const auto item = readEvidenceFile(at("long.pdf"));
  ASSERT_TRUE(item);
  ASSERT_EQ(item->fields.size(), 50u);
  EXPECT_EQ(item->fields.back().valueText, "50");

  std::vector<std::string> lines(1100, std::string(190, 'w') + " 7");
  test::writeTextPDF(at("dense.pdf"), {lines, {"After 1"}}, 6);
  const auto dense = readEvidenceFile(at("dense.pdf"));
  ASSERT_TRUE(dense);
  EXPECT_TRUE(dense->fields.empty()) << "a first page over the limit leaves out it and everything after it";
}

TEST_F(ReaderTest, TablesAndText) {
  const auto csv = readEvidenceFile(text("m.csv", "\xEF\xBB\xBFMetric,Value,Unit\nVisitors,1200,count\n"));
  ASSERT_TRUE(csv);
  EXPECT_EQ(csv->sourceKind, LocalEvidenceSourceKind::csv);
  EXPECT_EQ(labelsAndValues(*csv), (std::vector<std::pair<std::string, std::string>>{{"Visitors", "1200"}}));
  EXPECT_EQ(csv->fields[0].unit, "count");

  // A tab-separated line of "Revenue" and "1,200": the comma splits too.
  const auto tsv = readEvidenceFile(text("m.tsv", "Revenue\t1,200\n"));
  ASSERT_TRUE(tsv);
  EXPECT_EQ(tsv->sourceKind, LocalEvidenceSourceKind::csv);
  EXPECT_EQ(labelsAndValues(*tsv), (std::vector<std::pair<std::string, std::string>>{{"Revenue", "1"}}));

  const auto txt = readEvidenceFile(text("n.text",
                                         "Signups 40\r\nUptime 2h\xE2\x80\xA8"
                                         "Load 5 sec"));
  ASSERT_TRUE(txt);
  EXPECT_EQ(labelsAndValues(*txt),
            (std::vector<std::pair<std::string, std::string>>{{"Signups", "40"}, {"Uptime", "7200"}, {"Load", "5"}}));
}

TEST_F(ReaderTest, OtherExtensionsAreNotTouched) {
  EXPECT_FALSE(readEvidenceFile(at("notes")));
  EXPECT_FALSE(readEvidenceFile(at("data.xlsx")));
  EXPECT_FALSE(readEvidenceFile(at(".pdf")));
}

TEST_F(ReaderTest, HostileFilesAreRefusedWithAReason) {
  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path&)> make;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"latin1.txt", [](const auto& p) { test::writeBytes(p, "Caf\xE9 5"); }, "it is not UTF-8 text"},
      {"fifo.csv", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "it is not a regular file"},
      {"folder.txt", [](const auto& p) { std::filesystem::create_directory(p); }, "it is not a regular file"},
      {"huge.csv",
       [](const auto& p) {
         std::ofstream(p) << "";
         std::filesystem::resize_file(p, 9ull << 20);
       },
       "it is larger than 8 MB, the most this kind of file may be"},
      {"huge.pdf",
       [](const auto& p) {
         std::ofstream(p) << "";
         std::filesystem::resize_file(p, 65ull << 20);
       },
       "it is larger than 64 MB, the most this kind of file may be"},
      {"bomb.png", [](const auto& p) { test::writeBytes(p, test::pngHeaderOnly(10000, 10000)); },
       "the image is larger than 40 megapixels, the most this app reads"},
      {"svg.png",
       [](const auto& p) {
         test::writeBytes(p, R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"></svg>)");
       },
       "this image format is not supported on this computer"},
      {"text.jpg", [](const auto& p) { test::writeBytes(p, "Revenue 5"); },
       "this image format is not supported on this computer"},
      {"photo.heic",
       [](const auto& p) {
         test::writeBytes(p, std::string("\0\0\0\x18"
                                         "ftypheic",
                                         12));
       },
       "this image format is not supported on this computer"},
      {"broken.pdf", [](const auto& p) { test::writeBytes(p, "%PDF-1.4\nnot really"); },
       "it is not a PDF document that can be opened"},
      {"missing.csv", [](const auto&) {}, "it could not be opened (No such file or directory)"},
  };
  for (const auto& c : cases) {
    c.make(at(c.name));
    EXPECT_EQ(refusal(at(c.name)), c.reason) << c.name;
  }
}

TEST_F(ReaderTest, RecognitionStopsWhenAsked) {
  test::writeTextPNG(at("stop.png"), {"Revenue 5"});
  const auto image = readImageFile(at("stop.png"), "stop.png");
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(recognizeTextLines(image, "stop.png", stop.get_token()), Cancelled);
}

}  // namespace
}  // namespace bv
