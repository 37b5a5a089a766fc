#include "evidence/local_file_intake.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "drawn_fixtures.h"
#include "evidence/readers/evidence_file_reader.h"
#include "evidence_fakes.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

using test::drainUntil;

class IntakeTest : public testing::Test {
 protected:
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    test::writeBytes(dir.path() / name, bytes);
    return dir.path() / name;
  }
  std::vector<std::string> queued() {
    std::vector<std::string> out;
    for (const auto& item : center->queue().get()) out.push_back(item.sourceName);
    return out;
  }

  test::TempDir dir;
  ManualMainQueue queue;
  Defaults defaults{dir.path() / "defaults.json"};
  std::shared_ptr<LocalEvidenceCenter> center = LocalEvidenceCenter::create(queue, defaults, nullptr);
  std::shared_ptr<LocalFileIntake> intake = LocalFileIntake::create(
      queue, center, [](const auto& file, std::stop_token stop) { return readEvidenceFile(file, stop); });
};

TEST_F(IntakeTest, StatusFollowsEachFile) {
  struct Case {
    std::filesystem::path file;
    std::optional<std::string> status;
  };
  const std::vector<Case> cases = {
      {write("m.csv", "Visitors,1200,count\n"), std::nullopt},
      {write("notes", "Visitors 5"), "Can't review notes \xE2\x80\x94 supported: PDF, CSV, text, and images."},
      {write("data.xlsx", "x"), "Can't review data.xlsx \xE2\x80\x94 supported: PDF, CSV, text, and images."},
      {write("legacy.txt", "Caf\xE9 5"), "Couldn't read legacy.txt: it is not UTF-8 text"},
      {write("a\nb\x1b.txt", "Caf\xE9 5"),
       "Couldn't read a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD.txt: it is not UTF-8 text"},
  };
  for (const auto& c : cases) {
    intake->enqueue({c.file});
    EXPECT_EQ(intake->status().get(), "Reading " + displayFileName(c.file) + "\xE2\x80\xA6");
    ASSERT_TRUE(drainUntil(queue, [&] { return intake->status().get() == c.status; }))
        << c.file << ": " << intake->status().get().value_or("(none)");
  }
  EXPECT_EQ(queued(), std::vector<std::string>{"m.csv"});
}

TEST_F(IntakeTest, FilesTogetherAllReachTheQueue) {
  test::writeTextPDF(dir.path() / "Report.PDF", {{"Visitors 1,200"}});
  intake->enqueue({dir.path() / "Report.PDF", write("b.tsv", "Rate\t4\tpercent\n"), write("c.txt", "")});
  ASSERT_TRUE(drainUntil(queue, [&] { return queued().size() == 3; }));
  EXPECT_FALSE(intake->status().get());
  auto names = queued();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Report.PDF", "b.tsv", "c.txt"}));
  for (const auto& item : center->queue().get()) {
    if (item.sourceName == "c.txt") {
      EXPECT_TRUE(item.fields.empty()) << "an empty file is still reviewed";
    }
  }
}

TEST_F(IntakeTest, AHugeTableIsCutToTheRowsThatCanBeReviewed) {
  std::string csv;
  for (int i = 0; i < 5000; ++i) csv += "Metric " + std::to_string(i) + ",1,count\n";
  intake->enqueue({write("huge.csv", csv)});
  ASSERT_TRUE(drainUntil(queue, [&] { return !center->queue().get().empty(); }));
  EXPECT_EQ(center->queue().get().front().fields.size(), LocalFileIntake::kMaxReviewRows);
  EXPECT_EQ(intake->status().get(), "Only the first 500 of 5000 rows of huge.csv are up for review.");
}

}  // namespace
}  // namespace bv
