#include "evidence/file_outcomes.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

using Source = FileOutcome::Source;
using State = FileOutcome::State;

std::vector<FileOutcome> outcomes(std::size_t files, std::size_t captures, State state = State::inReview) {
  std::vector<FileOutcome> out;
  for (std::size_t i = 0; i < files; ++i) {
    out.push_back({.id = out.size() + 1,
                   .source = Source::file,
                   .name = "f" + std::to_string(i) + ".csv",
                   .state = state,
                   .text = {},
                   .itemId = {}});
  }
  for (std::size_t i = 0; i < captures; ++i) {
    out.push_back({.id = out.size() + 1,
                   .source = Source::screen,
                   .name = "Screen region",
                   .state = state,
                   .text = {},
                   .itemId = {}});
  }
  return out;
}

// The tray's line counts every item waiting for review, files and screen
// captures, each in its own number.
TEST(FilesSummary, CountsFilesAndScreenCapturesWaitingForReview) {
  const struct {
    std::size_t files;
    std::size_t captures;
    std::optional<std::string> line;
  } cases[] = {
      {0, 0, std::nullopt},
      {1, 0, "f0.csv waits for review."},
      {3, 0, "3 files wait for review."},
      {0, 1, "1 screen capture waits for review."},
      {0, 2, "2 screen captures wait for review."},
      {1, 1, "1 file and 1 screen capture wait for review."},
      {3, 3, "3 files and 3 screen captures wait for review."},
      {2, 1, "2 files and 1 screen capture wait for review."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.files) + " files, " + std::to_string(c.captures) + " captures");
    EXPECT_EQ(filesSummary(outcomes(c.files, c.captures)), c.line);
  }
}

// A file being read or one that failed says more than what waits; a
// capture being read or failed has the capture's own line.
TEST(FilesSummary, WhatIsUnderWayOrFailedComesFirst) {
  auto list = outcomes(1, 2);
  list.push_back({.id = 9, .source = Source::file, .name = "b.pdf", .state = State::reading, .text = {}, .itemId = {}});
  EXPECT_EQ(filesSummary(list), "Reading b.pdf\xE2\x80\xA6");
  list.back().state = State::failed;
  list.back().text = "Couldn't read b.pdf: it is empty";
  EXPECT_EQ(filesSummary(list), "Couldn't read b.pdf: it is empty");
  EXPECT_EQ(filesSummary(outcomes(0, 2, State::reading)), std::nullopt);
  EXPECT_EQ(filesSummary(outcomes(0, 1, State::failed)), std::nullopt);
}

}  // namespace
}  // namespace bv
