/*
 * Searches an approved folder by walking it. An entry of the requested kind matches when every
 * case-folded term is in its file name or, for a regular file, starts a word in its folded text.
 * Content is read at most once per entry, and only when a term misses the name. The walk ends and
 * sets `truncated` at the time limit, or when a match arrives after kMaxRecords paths. Results are
 * absolute paths in walk order. WalkRun holds the terms and kind so the search can run later on a
 * scope.
 */
#include "localtools/mac/folder_name_search.h"

#include <filesystem>

#include "core/concurrency/cancelled.h"
#include "core/text/case.h"
#include "core/text/utf8.h"
#include "localtools/confined_file.h"
#include "localtools/folder_walk.h"

namespace bv {

namespace {

// Bytes at 0x80 and above are parts of UTF-8 sequences, so every non-ASCII character counts as
// part of a word.
bool isWordByte(unsigned char c) { return std::isalnum(c) || c >= 0x80; }

// The folded text of a small text file; none for anything else.
std::optional<std::string> foldedContent(const FolderScope& folder, const std::string& relative) {
  const auto info = statBeneath(folder.rootFd.get(), relative);
  // Non-regular files, files with other hard links and files above kMaxContentBytes are never
  // opened; they can match by name only.
  if (!info || !S_ISREG(info->st_mode) || hasOtherLinks(*info) ||
      static_cast<std::size_t>(info->st_size) > FolderNameSearch::kMaxContentBytes) {
    return std::nullopt;
  }
  const UniqueFd fd = openFileForReading(folder.rootFd.get(), relative, *info);
  if (!fd) return std::nullopt;
  const auto bytes = readUpTo(fd.get(), FolderNameSearch::kMaxContentBytes);
  // A NUL byte or invalid UTF-8 marks the file as not text, and it then matches by name only.
  if (!bytes || bytes->find('\0') != std::string::npos || !text::isValidUTF8(*bytes)) return std::nullopt;
  return text::foldForSearch(*bytes);
}

// Keeps a reference to the FolderNameSearch, which must outlive the run.
class WalkRun final : public MacSearchRun {
 public:
  WalkRun(FolderNameSearch& search, std::vector<std::string> terms, MacSearchKind kind)
      : search_(search), terms_(std::move(terms)), kind_(kind) {}
  MacFolderSearchResult search(const FolderScope& folder, std::stop_token stop) override {
    return search_.search(folder, terms_, kind_, std::move(stop));
  }

 private:
  FolderNameSearch& search_;
  std::vector<std::string> terms_;
  MacSearchKind kind_;
};

}  // namespace

std::unique_ptr<MacSearchRun> FolderNameSearch::begin(const std::vector<std::string>& terms, MacSearchKind kind) {
  return std::make_unique<WalkRun>(*this, terms, kind);
}

bool hasWordStartingWith(std::string_view foldedText, std::string_view foldedTerm) {
  if (foldedTerm.empty()) return false;
  // Every occurrence is tried in turn. Example: the term "port" matches "the port" and "port" but
  // not "report", because the byte before the hit must not be a word byte.
  for (auto at = foldedText.find(foldedTerm); at != std::string_view::npos; at = foldedText.find(foldedTerm, at + 1)) {
    if (at == 0 || !isWordByte(static_cast<unsigned char>(foldedText[at - 1]))) return true;
  }
  return false;
}

MacFolderSearchResult FolderNameSearch::search(const FolderScope& folder, const std::vector<std::string>& terms,
                                               MacSearchKind kind, std::stop_token stop) {
  std::vector<std::string> folded;
  for (const std::string& term : terms) folded.push_back(text::foldForSearch(term));
  const auto deadline = clock_.now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeLimit_);
  MacFolderSearchResult result;

  walkFolder(folder, "", [&](const WalkEntry& entry) {
    throwIfCancelled(stop);
    if (clock_.now() >= deadline) {
      result.truncated = true;
      return WalkStep::stop;
    }
    // The empty relative path is the starting folder itself, which is never a result.
    if (entry.relative.empty()) return WalkStep::proceed;
    const std::string extension = fileExtension(entry.relative);
    if (!matchesSearchKind(kind, extension)) return WalkStep::proceed;
    const std::string name = text::foldForSearch(std::filesystem::path(entry.relative).filename().string());
    std::optional<std::string> content;
    bool contentRead = false;
    for (const std::string& term : folded) {
      // A term found in the name needs no content. The entry fails at the first term that is found
      // in neither the name nor the text.
      if (name.find(term) != std::string::npos) continue;
      // Folders and other non-regular entries can match only by name.
      if (!entry.isRegularFile) return WalkStep::proceed;
      if (!contentRead) {
        content = foldedContent(folder, entry.relative);
        contentRead = true;
      }
      if (!content || !hasWordStartingWith(*content, term)) return WalkStep::proceed;
    }
    // This is checked only once an entry has matched, so `truncated` means at least one more match
    // existed.
    if (result.paths.size() == kMaxRecords) {
      result.truncated = true;
      return WalkStep::stop;
    }
    // Joins root and entry without doubling the slash when the root already ends in one.
    result.paths.push_back(folder.root.ends_with("/") ? folder.root + entry.relative
                                                      : folder.root + "/" + entry.relative);
    return WalkStep::proceed;
  });
  return result;
}

}  // namespace bv
