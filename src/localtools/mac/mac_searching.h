#pragma once

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "localtools/folder_scope.h"
#include "localtools/mac/mac_search_kind.h"

namespace bv {

// What one folder's search found: absolute paths in the index's order, at
// most `maxRecords`.
struct MacFolderSearchResult {
  std::vector<std::string> paths;
  bool truncated = false;  // more was found than could be returned or read
};

// Finds documents whose name contains every term, or whose text has a word
// starting with it (without letter case), of one kind, below a folder.
// Blocking; throws MacCapabilityError or bv::Cancelled.
class MacSearching {
 public:
  static constexpr std::size_t kMaxRecords = 2000;
  virtual ~MacSearching() = default;
  virtual MacFolderSearchResult search(const FolderScope& folder, const std::vector<std::string>& terms,
                                       MacSearchKind kind, std::stop_token stop) = 0;
};

}  // namespace bv
