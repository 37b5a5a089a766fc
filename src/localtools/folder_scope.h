#pragma once

#include <string>

#include "core/files/unique_fd.h"

namespace bv {

// What one scoped operation may touch: an approved folder, opened and checked
// to be the folder the user approved, and a target inside it. Open only for
// the length of the operation.
struct FolderScope {
  std::string root;            // absolute, symbolic links resolved
  std::string target;          // absolute, symbolic links resolved; need not exist
  std::string targetRelative;  // target relative to root, "" for the root itself
  UniqueFd rootFd;             // O_PATH descriptor of the root; open files through openBeneath
  bool readOnly = false;       // the folder's flag when the scope was opened
};

}  // namespace bv
