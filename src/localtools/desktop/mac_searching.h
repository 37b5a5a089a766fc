#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "localtools/desktop/mac_search_kind.h"
#include "localtools/folder_scope.h"

namespace bv {

// What one folder's search found: absolute paths in the index's order, at
// most `maxRecords`.
struct MacFolderSearchResult {
  std::vector<std::string> paths;
  bool truncated = false;  // more was found than could be returned or read
};

// One tool call's search of its folders, one after another. What the
// folders share (a connection, a fallback already reported) lasts as long as
// the run. Blocking; throws MacCapabilityError or bv::Cancelled.
class MacSearchRun {
 public:
  virtual ~MacSearchRun() = default;
  virtual MacFolderSearchResult search(const FolderScope& folder, std::stop_token stop) = 0;
};

// Finds documents whose name contains every term, or whose text has a word
// starting with it (blind to letter case and accents, text::foldForSearch),
// of one kind, below a folder. `wanted` is how many hits of a folder the
// caller can use: a search that looks at one file after another (a walk)
// stops once it has found one more, and says truncated.
class MacSearching {
 public:
  static constexpr std::size_t kMaxRecords = 2000;
  virtual ~MacSearching() = default;
  virtual std::unique_ptr<MacSearchRun> begin(const std::vector<std::string>& terms, MacSearchKind kind,
                                              std::size_t wanted = kMaxRecords) = 0;
};

}  // namespace bv
