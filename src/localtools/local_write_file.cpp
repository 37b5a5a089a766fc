/*
 * Implements the file-writing tool. Parameters, UTF-8 validity and the size limit are checked
 * first. Then, inside a scoped access that refuses read-only folders and paths under ".git", the
 * tool creates any missing parent folders beneath the opened root and replaces the named file
 * atomically. The reply gives the bytes written and whether the name was new.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include "core/text/number_text.h"
#include "core/text/utf8.h"
#include "localtools/confined_file.h"
#include "localtools/confined_path.h"
#include "localtools/file_limits.h"
#include "localtools/local_access_error.h"
#include "localtools/local_tool_executor.h"

namespace bv {

JSONValue LocalToolExecutor::writeFile(const ToolInput& input) {
  // Parameter and size errors come before the folder is looked at.
  const std::string scopeId = requireString(input, "scopeId");
  const std::string relativePath = requireString(input, "relativePath");
  const auto content = stringMember(input, "content");
  if (!content) throw LocalAccessError::invalidPath("Missing required parameter: content");
  if (!text::isValidUTF8(*content)) throw LocalAccessError::invalidPath("Content must be valid UTF-8 text.");
  // The limit applies to the UTF-8 byte count, not to characters.
  if (content->size() > kMaxFileBytes) {
    throw LocalAccessError::tooLarge("File content exceeds 512 KiB limit (" + text::decimal(content->size()) +
                                     " bytes).");
  }

  // `true` is requireWrite, so read-only folders and targets inside ".git" are refused before the
  // lambda runs.
  return store_->withScopedAccess(scopeId, relativePath, true, [&](const FolderScope& scope) -> JSONValue {
    // The whole path was checked before this point, so no folder is created
    // outside the approved one; the folder itself is no file to write.
    const std::string& target = scope.targetRelative;
    if (target.empty()) throw LocalAccessError::pathEscape(relativePath);
    // Example: "a/b/c.txt" splits into parent "a/b" and name "c.txt", while "c.txt" alone gets an
    // empty parent, which is the root.
    const std::size_t slash = target.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);

    const UniqueFd directory = openDirectoryCreating(scope.rootFd.get(), parent);
    struct stat existing {};
    // AT_SYMLINK_NOFOLLOW counts a symbolic link at the name as existing. `created` is true only
    // when this lookup fails, as it does for a new name.
    const bool created = ::fstatat(directory.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0;
    // The lookup must come before this call, because afterwards the name always exists.
    replaceFileAtomically(directory.get(), name, *content, relativePath);
    return JSONValue::Object{
        {"scopeId", scopeId},
        {"path", relativePath},
        {"bytesWritten", jsonNumber(content->size())},
        {"created", created},
    };
  });
}

}  // namespace bv
