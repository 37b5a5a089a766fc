// The notify and open tools.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "core/net/percent_encoding.h"
#include "core/net/url_parts.h"
#include "core/text/case.h"
#include "core/text/graphemes.h"
#include "localtools/desktop/mac_capability_error.h"
#include "localtools/desktop/mac_capability_executor.h"
#include "localtools/desktop/mac_input.h"
#include "localtools/desktop/mac_open_target.h"
#include "localtools/desktop/mac_search_kind.h"
#include "localtools/local_access_error.h"
#include "localtools/local_pii_guard.h"

namespace bv {

namespace {

// Lower-case extensions of regular files that may be opened; the file's extension is lower-cased
// first, so "Report.PDF" counts as pdf.
constexpr std::array<std::string_view, 40> kOpenableExtensions = {
    "pdf",  "txt",  "text", "md",   "markdown", "csv",   "tsv",     "json", "yaml", "yml", "log", "rtf", "rtfd", "doc",
    "docx", "xls",  "xlsx", "ppt",  "pptx",     "pages", "numbers", "odt",  "ods",  "odp", "png", "jpg", "jpeg", "gif",
    "heic", "webp", "tif",  "tiff", "bmp",      "mp3",   "m4a",     "wav",  "aac",  "mp4", "mov", "m4v"};
// A folder opens only when its extension names a document package, such as a folder named
// "Budget.numbers".
constexpr std::array<std::string_view, 3> kOpenablePackageExtensions = {"pages", "numbers", "rtfd"};

const char* const kOpenInputError = "give either url, or scopeId with relativePath.";
const char* const kLinkError = "only plain https links without a sign-in part can be opened.";

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The file: URI of an absolute path.
std::string fileURI(const std::string& path) { return "file://" + percentEncode(path, "/"); }

// Keeps only the redacted text; applied to the notification texts and to the link and path echoed
// back.
std::string redactedText(std::string_view text) { return LocalPIIGuard::redact(text, false).text; }

}  // namespace

namespace MacInput {

std::string httpsURL(std::string_view text) {
  const auto refuse = [] { return MacCapabilityError::invalidInput(kLinkError); };
  // Length in grapheme clusters, the same 2000 that openTarget() reads the url with.
  if (text::graphemeCount(text) > 2000) throw refuse();
  // Only ASCII passes the URL grammar below; white space, controls and
  // backslashes are refused here by name.
  for (const unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f || c == '\\') throw refuse();
  }
  // Catches non-ASCII control and format characters, such as direction marks, that the byte loop
  // lets through.
  if (hasControlCharacter(text)) throw refuse();
  const auto parts = splitURL(text);
  if (!parts || !parts->scheme || text::lowercased(*parts->scheme) != "https") throw refuse();
  if (!parts->host || parts->host->empty()) throw refuse();
  if (parts->user || parts->password) throw refuse();
  return std::string(text);
}

MacOpenTarget openTarget(const ToolInput& input) {
  const auto url = optional(input, "url", 2000);
  const auto scopeId = optional(input, "scopeId", 120);
  const auto relativePath = optional(input, "relativePath", 300);
  // Exactly one form must be given: a url alone, or scopeId and relativePath together; any other
  // mix, or none, is refused.
  if (url && !scopeId && !relativePath) return MacOpenTarget{httpsURL(*url), {}, {}};
  if (!url && scopeId && relativePath) return MacOpenTarget{{}, *scopeId, *relativePath};
  throw MacCapabilityError::invalidInput(kOpenInputError);
}

}  // namespace MacInput

JSONValue MacCapabilityExecutor::notify(const ToolInput& input, const std::stop_token& stop) {
  auto title = MacInput::optional(input, "title", 80);
  if (!title) throw MacCapabilityError::invalidInput("title is required.");
  // A missing or blank body is posted as empty text.
  const std::string body = MacInput::optional(input, "body", 240).value_or("");

  switch (parts_.notifier->permission()) {
    case MacPermission::granted: break;
    case MacPermission::notDetermined:
      // Only an undetermined permission prompts the user; a refusal or a failed request reads as
      // notifications off.
      if (!parts_.notifier->requestAuthorization()) throw MacCapabilityError::notificationsOff();
      break;
    case MacPermission::denied: throw MacCapabilityError::notificationsOff();
  }
  throwIfCancelled(stop);
  // The place counts from here on, whether or not the post succeeds.
  const int remaining = parts_.rateLimiter->reserve();
  // The texts were checked against 80 and 240 already; capping again bounds them after redaction
  // may have changed them.
  parts_.notifier->post(MacInput::capped(redactedText(*title), 80), MacInput::capped(redactedText(body), 240));
  return JSONValue::Object{{"delivered", true}, {"remainingInWindow", remaining}};
}

namespace {

// Throws unless the target exists and is a document, image, audio or video
// file (or a document package folder).
void requireOpenable(const FolderScope& scope, const std::string& relativePath) {
  struct stat info {};
  // stat() follows symbolic links, so the checks below apply to what a link points at; a missing
  // target is reported by its relative path only.
  if (::stat(scope.target.c_str(), &info) != 0) throw LocalAccessError::unreadable("File not found: " + relativePath);
  const std::string extension = text::lowercased(fileExtension(scope.target));
  // Anything that is neither a folder nor a regular file, such as a device or socket, is refused.
  const bool allowed = S_ISDIR(info.st_mode)   ? contains(kOpenablePackageExtensions, extension)
                       : S_ISREG(info.st_mode) ? contains(kOpenableExtensions, extension)
                                               : false;
  if (!allowed) {
    throw MacCapabilityError::invalidInput("only documents, images, audio and video files can be opened.");
  }
}

}  // namespace

JSONValue MacCapabilityExecutor::open(const ToolInput& input, const std::stop_token& stop) {
  const MacOpenTarget target = MacInput::openTarget(input);
  if (!target.url.empty()) {
    // The url has passed httpsURL(), so it splits and has a host; the host heads the prompt so the
    // site stands apart from the full link.
    const std::string host = splitURL(target.url)->host.value_or("");
    requireApproval(LocalToolName::mac_open,
                    MacActionApproval{"Open this link in your browser?", "Site: " + host + "\n\n" + target.url},
                    "Opening the link", stop);
    if (!parts_.opener->openURL(target.url)) throw MacCapabilityError::failed("The desktop couldn't open that link.");
    return JSONValue::Object{{"opened", true}, {"url", MacInput::capped(redactedText(target.url), 2000)}};
  }

  // First pass: resolve the path inside its scope and check it is openable, keeping the resolved
  // path to show in the prompt.
  const std::string approvedPath =
      parts_.store->withScopedAccess(target.scopeId, target.relativePath, false, [&](const FolderScope& scope) {
        requireOpenable(scope, target.relativePath);
        return scope.target;
      });
  requireApproval(LocalToolName::mac_open, MacActionApproval{"Open this file?", approvedPath}, "Opening the file",
                  stop);
  // Second pass, after approval: the path is resolved and checked again and must equal the
  // approved one, so a file that moved or changed type meanwhile is not opened.
  parts_.store->withScopedAccess(target.scopeId, target.relativePath, false, [&](const FolderScope& scope) {
    requireOpenable(scope, target.relativePath);
    if (scope.target != approvedPath) throw MacCapabilityError::failed("The file changed after it was approved.");
    if (!parts_.opener->openURL(fileURI(scope.target))) {
      throw MacCapabilityError::failed("The desktop couldn't open that file.");
    }
  });
  // The answer echoes the relative path, redacted, never the absolute one shown in the prompt.
  return JSONValue::Object{{"opened", true}, {"scopeId", target.scopeId}, {"path", redactedText(target.relativePath)}};
}

}  // namespace bv
