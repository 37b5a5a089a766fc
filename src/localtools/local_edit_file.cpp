#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "core/text/number_text.h"
#include "core/text/utf8.h"
#include "localtools/confined_file.h"
#include "localtools/confined_path.h"
#include "localtools/file_limits.h"
#include "localtools/local_access_error.h"
#include "localtools/local_file_error.h"
#include "localtools/local_tool_executor.h"

namespace bv {
namespace {

// Non-overlapping occurrences, left to right; the first only unless `all`.
std::size_t replaceOccurrences(std::string& text, const std::string& target, const std::string& replacement, bool all) {
  std::string out;
  std::size_t count = 0;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(target, from);
    if (at == std::string::npos) break;
    out.append(text, from, at - from);
    out += replacement;
    from = at + target.size();
    ++count;
    if (!all) break;
  }
  out.append(text, from, std::string::npos);
  text = std::move(out);
  return count;
}

}  // namespace

JSONValue LocalToolExecutor::editFile(const ToolInput& input) {
  const std::string scopeId = requireString(input, "scopeId");
  const std::string relativePath = requireString(input, "relativePath");
  const auto target = stringMember(input, "target");
  if (!target || target->empty()) throw LocalAccessError::invalidPath("Missing required parameter: target");
  const auto replacement = stringMember(input, "replacement");
  if (!replacement) throw LocalAccessError::invalidPath("Missing required parameter: replacement");
  const auto replaceAllMember = input.find("replaceAll");
  const bool replaceAll = replaceAllMember != input.end() && replaceAllMember->second == JSONValue(true);

  return store_->withScopedAccess(scopeId, relativePath, true, [&](const FolderScope& scope) -> JSONValue {
    const std::string& path = scope.targetRelative;
    const auto info = statBeneath(scope.rootFd.get(), path);
    if (path.empty() || !info || !S_ISREG(info->st_mode)) {
      throw LocalAccessError::unreadable("File not found or is a directory: " + relativePath);
    }
    // Its content could be a file outside the folder, copied in by the edit.
    if (hasOtherLinks(*info)) throw multiplyLinkedFile(relativePath);

    const UniqueFd file = openFileForReading(scope.rootFd.get(), path, *info);
    auto content = file ? readUpTo(file.get(), kMaxFileBytes) : std::nullopt;
    if (!content) throw LocalFileError("read", relativePath, errno);
    if (content->size() > kMaxFileBytes) {
      struct stat now {};
      const auto size = ::fstat(file.get(), &now) == 0 ? static_cast<std::size_t>(now.st_size) : content->size();
      throw LocalAccessError::tooLarge("File exceeds 512 KiB limit (" + text::decimal(std::max(size, content->size())) +
                                       " bytes).");
    }
    if (!text::isValidUTF8(*content)) throw LocalAccessError::unreadable("File is not valid UTF-8 text.");
    if (content->find(*target) == std::string::npos) {
      throw LocalAccessError::unreadable("Target text not found in " + relativePath + ".");
    }
    const std::size_t replacements = replaceOccurrences(*content, *target, *replacement, replaceAll);
    if (content->size() > kMaxFileBytes) throw LocalAccessError::tooLarge("Edited file exceeds 512 KiB limit.");

    const std::size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const UniqueFd directory = openBeneath(scope.rootFd.get(), parent, O_PATH | O_DIRECTORY);
    if (!directory) throw LocalFileError("write", relativePath, errno);
    replaceFileAtomically(directory.get(), name, *content, relativePath);
    return JSONValue::Object{
        {"scopeId", scopeId},
        {"path", relativePath},
        {"replacements", jsonNumber(replacements)},
        {"bytesWritten", jsonNumber(content->size())},
    };
  });
}

}  // namespace bv
