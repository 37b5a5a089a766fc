/*
 * Searches one approved folder by walking it in order and testing each entry whose extension fits
 * the search kind. The terms are folded once, each name is checked for every term, and the terms a
 * name lacks are looked for as word starts in the file's content, read through readSmallText. The
 * walk's pick, scan and count callbacks share a deadline and a set of found paths, and the hits
 * become absolute paths under the folder's root.
 */
#include "localtools/desktop/folder_name_search.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "core/text/case.h"
#include "localtools/confined_file.h"
#include "localtools/ordered_scan.h"

namespace bv {

namespace {

// Text is folded in parts of about this size, cut after a line break (a
// word never spans one, and folding never joins across it).
constexpr std::size_t kFoldedPart = 65536;

// Letters, digits and every byte of a multi-byte UTF-8 character count as word bytes, so a term
// right after an accented letter does not start a word.
bool isWordByte(unsigned char c) { return std::isalnum(c) || c >= 0x80; }

// The part after the last /, or the whole path when there is none.
std::string_view lastName(std::string_view relative) {
  const auto slash = relative.rfind('/');
  return slash == std::string_view::npos ? relative : relative.substr(slash + 1);
}

// Whether the entry's name holds every term, or the text of a small text
// file a word starting with each term the name lacks.
bool entryMatches(const FolderScope& folder, const WalkEntry& entry, const std::vector<std::string>& folded,
                  std::string& buffer) {
  // In the name a term may match anywhere, but in the content it must start a word. For example,
  // the terms budget and 2024 on budget.txt leave only 2024 to look for in the content.
  const std::string name = text::foldForSearch(lastName(entry.relative));
  std::vector<std::string_view> inText;
  for (const std::string& term : folded) {
    if (name.find(term) == std::string::npos) inText.push_back(term);
  }
  if (inText.empty()) return true;
  // Only a regular file's content is read, so a folder whose name lacks a term fails.
  if (!entry.isRegularFile) return false;
  const auto content = readSmallText(folder.rootFd.get(), entry.relative, FolderNameSearch::kMaxContentBytes, buffer);
  // A file that readSmallText refuses (too large, binary, linked elsewhere or invalid UTF-8)
  // counts as no match.
  return content && hasWordsStartingWith(*content, std::move(inText));
}

class WalkRun final : public MacSearchRun {
 public:
  // Keeps a reference to the search, which must outlive the run, and its own copy of the terms.
  WalkRun(FolderNameSearch& search, std::vector<std::string> terms, MacSearchKind kind, std::size_t wanted)
      : search_(search), terms_(std::move(terms)), kind_(kind), wanted_(wanted) {}
  MacFolderSearchResult search(const FolderScope& folder, std::stop_token stop) override {
    return search_.search(folder, terms_, kind_, std::move(stop), wanted_);
  }

 private:
  FolderNameSearch& search_;
  std::vector<std::string> terms_;
  MacSearchKind kind_;
  std::size_t wanted_;
};

}  // namespace

std::unique_ptr<MacSearchRun> FolderNameSearch::begin(const std::vector<std::string>& terms, MacSearchKind kind,
                                                      std::size_t wanted) {
  return std::make_unique<WalkRun>(*this, terms, kind, wanted);
}

bool hasWordStartingWith(std::string_view foldedText, std::string_view foldedTerm) {
  // An empty term never matches.
  if (foldedTerm.empty()) return false;
  // Each occurrence is tried, searching from one byte past the last: in "rebate bat", bat at 2
  // follows e and is skipped, while bat at 7 follows a space and matches.
  for (auto at = foldedText.find(foldedTerm); at != std::string_view::npos; at = foldedText.find(foldedTerm, at + 1)) {
    if (at == 0 || !isWordByte(static_cast<unsigned char>(foldedText[at - 1]))) return true;
  }
  return false;
}

bool hasWordsStartingWith(std::string_view text, std::vector<std::string_view> foldedTerms) {
  while (!foldedTerms.empty() && !text.empty()) {
    std::size_t cut = text.size();
    // Cuts just after the first line break at or past 64 KiB; when there is none, the rest is
    // folded as one part.
    if (text.size() > kFoldedPart) {
      const void* newline = std::memchr(text.data() + kFoldedPart, '\n', text.size() - kFoldedPart);
      if (newline) cut = static_cast<std::size_t>(static_cast<const char*>(newline) - text.data()) + 1;
    }
    const std::string folded = text::foldForSearch(text.substr(0, cut));
    // Terms found in this part are dropped, so later parts are searched only for those still
    // missing.
    std::erase_if(foldedTerms, [&](std::string_view term) { return hasWordStartingWith(folded, term); });
    text.remove_prefix(cut);
  }
  return foldedTerms.empty();
}

MacFolderSearchResult FolderNameSearch::search(const FolderScope& folder, const std::vector<std::string>& terms,
                                               MacSearchKind kind, std::stop_token stop, std::size_t wanted) {
  std::vector<std::string> folded;
  for (const std::string& term : terms) folded.push_back(text::foldForSearch(term));
  // One deadline for the whole walk, checked at each entry before it is scanned.
  const auto deadline = clock_.now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeLimit_);
  std::set<std::string> found;  // a link reports the file it leads to, which the walk may meet again

  const ScanPlan<bool> plan{
      .pick =
          [&](const WalkEntry& entry) {
            if (clock_.now() >= deadline) return ScanPick::stop;
            // The empty path is the folder itself, which is never a hit.
            if (entry.relative.empty() || !matchesSearchKind(kind, fileExtension(entry.relative))) {
              return ScanPick::pass;
            }
            return ScanPick::scan;
          },
      .scan = [&](const WalkEntry& entry, std::string& buffer) { return entryMatches(folder, entry, folded, buffer); },
      .count = [&](const std::string& relative, bool matched) -> std::size_t {
        // Counts only a path seen for the first time, so wanted counts distinct files.
        return matched && found.insert(relative).second ? 1 : 0;
      },
  };
  const auto finds = scanInWalkOrder(folder, "", wanted, plan, std::move(stop));

  MacFolderSearchResult result;
  // Having more entries than wanted also marks the result truncated, and only the first wanted
  // entries are returned.
  result.truncated = finds.stopped || finds.entries.size() > wanted;
  // Avoids a double slash when the root is /.
  const std::string prefix = folder.root.ends_with("/") ? folder.root : folder.root + "/";
  for (std::size_t i = 0; i < std::min(wanted, finds.entries.size()); ++i) {
    result.paths.push_back(prefix + finds.entries[i].relative);
  }
  return result;
}

}  // namespace bv
