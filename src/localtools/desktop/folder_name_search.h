#pragma once

#include "core/concurrency/monotonic_clock.h"
#include "localtools/desktop/mac_searching.h"

namespace bv {

// The search where no desktop index answers: a walk of the folder that
// matches each name, and the text of small text files, against the terms,
// reading files on several threads. It leaves out what the folder walk
// leaves out (build and version-control folders, sensitive paths, links
// leading outside), reports a file reached through a link once, and stops
// at the time limit or once it has more hits than wanted, reporting what it
// found, in walk order, as truncated.
class FolderNameSearch final : public MacSearching {
 public:
  static constexpr double kTimeLimitSeconds = 10;
  static constexpr std::size_t kMaxContentBytes = 1 << 20;

  explicit FolderNameSearch(MonotonicClock& clock, double timeLimitSeconds = kTimeLimitSeconds)
      : clock_(clock), timeLimit_(timeLimitSeconds) {}

  std::unique_ptr<MacSearchRun> begin(const std::vector<std::string>& terms, MacSearchKind kind,
                                      std::size_t wanted = kMaxRecords) override;

  // One folder's walk.
  MacFolderSearchResult search(const FolderScope& folder, const std::vector<std::string>& terms, MacSearchKind kind,
                               std::stop_token stop, std::size_t wanted = kMaxRecords);

 private:
  MonotonicClock& clock_;
  std::chrono::duration<double> timeLimit_;
};

// Whether a word of the (folded) text starts with the (folded) term.
bool hasWordStartingWith(std::string_view foldedText, std::string_view foldedTerm);

// Whether, for each of the folded terms, a word of the text (not yet folded)
// starts with it. Folds the text a part at a time and stops at the part that
// answers.
bool hasWordsStartingWith(std::string_view text, std::vector<std::string_view> foldedTerms);

}  // namespace bv
