/*
 * Tests filesSummary, which turns a list of FileOutcome entries into the tray's one-line summary,
 * or nullopt when there is nothing to say. A helper builds lists of file entries followed by
 * screen-capture entries, all in one state. Table-driven cases cover three things: how waiting
 * items are counted, how a file being read or a failed file takes the lead, and how nine failures
 * become one count sentence instead of their own texts.
 */
#include "evidence/file_outcomes.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

using Source = FileOutcome::Source;
using State = FileOutcome::State;

// Ids run 1, 2, 3 in push order, because each entry takes out.size() + 1; for example, outcomes(2,
// 1) gives ids 1 and 2 to f0.csv and f1.csv, and id 3 to the capture.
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
  // Each case pairs the two counts with the expected line; nullopt means the tray shows no line at
  // all.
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
    // All cases share one EXPECT, so the trace names the case that failed.
    SCOPED_TRACE(std::to_string(c.files) + " files, " + std::to_string(c.captures) + " captures");
    EXPECT_EQ(filesSummary(outcomes(c.files, c.captures)), c.line);
  }
}

// A file being read or one that failed says more than what waits; a
// capture being read or failed has the capture's own line.
TEST(FilesSummary, WhatIsUnderWayOrFailedComesFirst) {
  auto list = outcomes(1, 2);
  // Id 9 stays clear of the helper's ids 1 to 3.
  list.push_back({.id = 9, .source = Source::file, .name = "b.pdf", .state = State::reading, .text = {}, .itemId = {}});
  // While a file is read, the line names only that file and leaves out the three entries that
  // wait.
  EXPECT_EQ(filesSummary(list), "Reading b.pdf\xE2\x80\xA6");
  list.back().state = State::failed;
  list.back().text = "Couldn't read b.pdf: it is empty";
  // Once the file has failed, its own text leads, followed by the count of what still waits.
  EXPECT_EQ(filesSummary(list), "Couldn't read b.pdf: it is empty. 1 file and 2 screen captures wait for review.");
  // Captures alone, whether being read or failed, give no line.
  EXPECT_EQ(filesSummary(outcomes(0, 2, State::reading)), std::nullopt);
  EXPECT_EQ(filesSummary(outcomes(0, 1, State::failed)), std::nullopt);
}

// While failures are listed, the line still counts what waits for review
// after them; a failure alone ends as a sentence.
TEST(FilesSummary, FailuresAndWhatStillWaitsAreBothCounted) {
  // Appends count failed file entries after what the list holds, with ids from 100 so they never
  // clash with the helper's.
  const auto failures = [](std::size_t count, std::vector<FileOutcome> list) {
    for (std::size_t i = 0; i < count; ++i) {
      list.push_back({.id = 100 + i,
                      .source = Source::file,
                      .name = "bad" + std::to_string(i) + ".pdf",
                      .state = State::failed,
                      .text = "Couldn't read bad" + std::to_string(i) + ".pdf: it is empty",
                      .itemId = {}});
    }
    return list;
  };
  // With nine failures, the line gives their number instead of each failure's text.
  const std::string many = "9 files couldn\xE2\x80\x99t be reviewed \xE2\x80\x94 the review window says why.";
  const struct {
    std::size_t failed;
    std::size_t files;
    std::size_t captures;
    std::string line;
  } cases[] = {
      {1, 0, 0, "Couldn't read bad0.pdf: it is empty."},
      {9, 0, 0, many},
      {1, 1, 0, "Couldn't read bad0.pdf: it is empty. f0.csv waits for review."},
      {9, 3, 0, many + " 3 files wait for review."},
      {9, 2, 1, many + " 2 files and 1 screen capture wait for review."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.failed) + " failed, " + std::to_string(c.files) + " files");
    EXPECT_EQ(filesSummary(failures(c.failed, outcomes(c.files, c.captures))), c.line);
  }
}

}  // namespace
}  // namespace bv
