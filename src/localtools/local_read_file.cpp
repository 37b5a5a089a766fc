/*
 * Serves the read-file tool. Inside an approved folder's scope, it checks that the target is a
 * regular file within the size limit, reads it through the folder's descriptor, and refuses binary
 * or non-UTF-8 content. It returns a window of the file's lines with secrets redacted. The window
 * is cut first and redacted second, so the redaction sees only the lines returned and its count
 * covers only them.
 */
#include <algorithm>
#include <cerrno>

#include "core/text/number_text.h"
#include "core/text/utf8.h"
#include "localtools/confined_file.h"
#include "localtools/file_limits.h"
#include "localtools/local_access_error.h"
#include "localtools/local_file_error.h"
#include "localtools/local_pii_guard.h"
#include "localtools/local_tool_executor.h"

namespace bv {
namespace {

// Splits on line feeds only, so any carriage return stays in the line. A trailing line feed yields
// a last empty line: "a\nb\n" gives three lines, and an empty text gives one.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    const size_t newline = text.find('\n');
    lines.push_back(text.substr(0, newline));
    if (newline == std::string_view::npos) return lines;
    text.remove_prefix(newline + 1);
  }
}

LocalAccessError tooLarge(std::size_t bytes) {
  return LocalAccessError::tooLarge("File exceeds 512 KiB limit (" + text::decimal(bytes) + " bytes)");
}

}  // namespace

JSONValue LocalToolExecutor::readFile(const ToolInput& input) {
  const std::string scopeId = requireString(input, "scopeId");
  const std::string relativePath = requireString(input, "relativePath");
  const auto startLine = clampedInteger(input, "startLine", 1, 1000000, 1);
  const auto maxLines = clampedInteger(input, "maxLines", 1, 250, 200);

  return store_->withScopedAccess(scopeId, relativePath, false, [&](const FolderScope& scope) -> JSONValue {
    const auto info = statBeneath(scope.rootFd.get(), scope.targetRelative);
    // Anything but a regular file (a folder, a FIFO, a device) is not read.
    if (!info || !S_ISREG(info->st_mode)) {
      throw LocalAccessError::unreadable("File not found or is a directory: " + relativePath);
    }
    if (hasOtherLinks(*info)) throw multiplyLinkedFile(relativePath);
    if (static_cast<std::size_t>(info->st_size) > kMaxFileBytes)
      throw tooLarge(static_cast<std::size_t>(info->st_size));

    const UniqueFd file = openFileForReading(scope.rootFd.get(), scope.targetRelative, *info);
    const auto data = file ? readUpTo(file.get(), kMaxFileBytes) : std::nullopt;
    if (!data) throw LocalAccessError::unreadable("Failed to read file: " + systemErrorText(errno));
    if (data->size() > kMaxFileBytes) {
      // It grew while being read: report its size now.
      struct stat now {};
      const auto size = ::fstat(file.get(), &now) == 0 ? static_cast<std::size_t>(now.st_size) : data->size();
      throw tooLarge(std::max(size, data->size()));
    }
    // Checked before UTF-8 validity because a NUL byte is valid UTF-8 and would otherwise pass as
    // text.
    if (data->find('\0') != std::string::npos) throw LocalAccessError::unreadable("Binary file cannot be read");
    if (!text::isValidUTF8(*data)) throw LocalAccessError::unreadable("File is not valid UTF-8 text");

    const auto lines = splitLines(*data);
    const std::size_t total = lines.size();
    const std::size_t start = std::min(total, static_cast<std::size_t>(startLine - 1));
    const std::size_t end = start + static_cast<std::size_t>(maxLines);
    std::string content;
    std::size_t returned = 0;
    for (std::size_t i = start; i < std::min(total, end); ++i, ++returned) {
      if (i > start) content += '\n';
      content += lines[i];
    }
    // Redacted as one text rather than line by line, so a private-key block cut off by the window
    // is redacted up to the window's edge.
    const PIIRedactionResult redacted = LocalPIIGuard::redact(content, false);
    return JSONValue::Object{
        {"scopeId", scopeId},
        {"path", relativePath},
        {"startLine", jsonNumber(static_cast<std::uint64_t>(startLine))},
        {"lineCount", jsonNumber(returned)},
        {"totalLines", jsonNumber(total)},
        {"truncated", total > end},
        {"redactedCount", jsonNumber(static_cast<std::uint64_t>(redacted.count))},
        {"content", redacted.text},
    };
  });
}

}  // namespace bv
