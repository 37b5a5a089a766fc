#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "localtools/folder_scope.h"

namespace bv {

// One entry of an approved folder that the local tools may show.
struct WalkEntry {
  std::string relative;  // relative to the root, symbolic links resolved
  bool isDirectory = false;
  bool isRegularFile = false;
  std::uint64_t size = 0;  // 0 for directories, when it cannot be read, and when not asked for
};

enum class WalkStep { proceed, stop };

// Whether the walk reads each file's size: one more call per file.
enum class WalkSizes { read, skipped };

// Walks the directory `startRelative` (resolved, "" for the root) below the
// scope's root, a directory before its contents, names in byte order. Leaves
// out, and never enters, entries named as in skippedDirectoryNames or
// ".DS_Store", links that resolve outside the root, and sensitive paths.
// Links are reported under their target's path and never entered. Unreadable
// subtrees are passed over. Returns false when the start is no directory.
// Each folder is read once through its own descriptor.
bool walkFolder(const FolderScope& scope, std::string_view startRelative,
                const std::function<WalkStep(const WalkEntry&)>& visit, WalkSizes sizes = WalkSizes::read);

}  // namespace bv
