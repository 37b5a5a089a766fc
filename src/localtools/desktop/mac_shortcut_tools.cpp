// The shortcut tools: listing and running the user's shortcuts.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <unordered_set>

#include "core/crypto/uuid.h"
#include "core/files/unique_fd.h"
#include "core/log/log.h"
#include "core/scope/scope_guard.h"
#include "core/text/trim.h"
#include "core/text/utf8.h"
#include "localtools/desktop/mac_capability_error.h"
#include "localtools/desktop/mac_capability_executor.h"
#include "localtools/desktop/mac_input.h"
#include "localtools/desktop/mac_shortcut_run.h"
#include "localtools/local_access_error.h"
#include "localtools/local_pii_guard.h"

namespace bv {

namespace {

constexpr std::size_t kMaxListed = 200;
constexpr std::size_t kMaxOutputBytes = 16384;
// 10 MiB (10 × 1024 × 1024) for an input file, while kMaxOutputBytes allows 16 KiB of output text.
constexpr std::uintmax_t kMaxInputBytes = 10485760;

// stat follows links, so a link to a regular file passes and its target's size is checked; both
// errors name only the relative path the caller gave.
void requireShortcutInput(const std::string& path, const std::string& relativePath) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    throw LocalAccessError::unreadable("File not found or is a directory: " + relativePath);
  }
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxInputBytes) {
    throw LocalAccessError::tooLarge("Shortcut input files are limited to 10 MiB.");
  }
}

// The folder's regular files by name; links are not followed and not counted.
std::vector<std::string> regularFiles(int directory) {
  std::vector<std::string> names;
  // A fresh descriptor is opened because fdopendir takes it over and closedir closes it, which
  // leaves the caller's descriptor open; an open failure yields an empty list rather than an
  // error.
  const int listing = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return names;
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    struct stat info {};
    // fstatat with AT_SYMLINK_NOFOLLOW looks at the entry itself, so links, subfolders and the "."
    // and ".." entries are all left out.
    if (::fstatat(directory, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(dir);
  // Sorting makes the first file, the only one read, the same whatever order readdir gives.
  std::sort(names.begin(), names.end());
  return names;
}

[[noreturn]] void outputUnreadable(int error) {
  throw MacCapabilityError::failed(std::string("Couldn't read the shortcut’s output: ") + std::strerror(error) + ".");
}

// The result of a finished run from what it left in its folder.
JSONValue shortcutResult(const std::string& name, const std::string& directory) {
  // These defaults stand for a run that left no file: empty output, nothing truncated, nothing
  // redacted.
  JSONValue::Object result{{"name", name}, {"output", ""}, {"truncated", false}, {"redactedCount", 0}};
  // O_NOFOLLOW refuses the folder if its own path is a link; any open failure throws with the
  // errno text.
  const UniqueFd folder(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) outputUnreadable(errno);
  const std::vector<std::string> files = regularFiles(folder.get());
  // Only the first file in name order is read; a second file marks the result truncated.
  const bool several = files.size() >= 2;
  result["truncated"] = several;
  if (files.empty()) return result;
  // Never through a link, never blocking on something that is no file.
  const UniqueFd file(::openat(folder.get(), files.front().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) outputUnreadable(errno);
  // One byte past the limit is read so that an output of exactly 16384 bytes is not taken as
  // overflowed.
  std::string bytes(kMaxOutputBytes + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(file.get(), bytes.data() + got, bytes.size() - got);
    // A read cut short by a signal is retried, and a zero read ends the loop before the buffer
    // fills.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) outputUnreadable(errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  const bool overflowed = got > kMaxOutputBytes;
  if (overflowed) {
    // A UTF-8 character is at most four bytes, so a cut one leaves at most three trailing bytes
    // for the loop to pop.
    bytes.resize(kMaxOutputBytes);
    // A character cut in half at the limit goes.
    for (int i = 0; i < 3 && !text::isValidUTF8(bytes); ++i) bytes.pop_back();
  }
  // NUL bytes or invalid UTF-8, including a cut the three pops could not mend, give only a note;
  // output stays empty and truncated reflects only the file count.
  if (bytes.find('\0') != std::string::npos || !text::isValidUTF8(bytes)) {
    result["note"] = "The shortcut produced output that is not text.";
    return result;
  }
  // The output is redacted before it is returned, and redactedCount carries the guard's count.
  const PIIRedactionResult redacted = LocalPIIGuard::redact(bytes, false);
  result["output"] = redacted.text;
  result["truncated"] = several || overflowed;
  result["redactedCount"] = redacted.count;
  return result;
}

// The run's private folder, removed with everything in it when this goes.
class ShortcutRunDirectory {
 public:
  // TMPDIR is used only when it is an absolute path, otherwise /tmp; the uuid keeps runs apart,
  // mode 0700 keeps the folder to its owner, and mkdir on an existing name throws.
  ShortcutRunDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path base = tmp && tmp[0] == '/' ? tmp : "/tmp";
    path_ = (base / ("bv-shortcut-" + uuidV4())).string();
    if (::mkdir(path_.c_str(), 0700) != 0) {
      throw MacCapabilityError::failed(std::string("Couldn't make a folder for the shortcut: ") + std::strerror(errno) +
                                       ".");
    }
  }
  // Removal errors are logged rather than thrown because this runs in a destructor.
  ~ShortcutRunDirectory() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
    if (error) log::warning(log::domain::localtools, "a shortcut's temporary folder stays behind: " + error.message());
  }
  // Copying is deleted so that only one object ever removes the folder.
  ShortcutRunDirectory(const ShortcutRunDirectory&) = delete;
  ShortcutRunDirectory& operator=(const ShortcutRunDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

namespace MacInput {

MacShortcutRun shortcutRun(const ToolInput& input) {
  MacShortcutRun run;
  run.name = required(input, "name", 200);
  if (!isValidShortcutName(run.name)) {
    throw MacCapabilityError::invalidInput("name can't start with “-” or contain control characters.");
  }
  const auto scopeId = optional(input, "scopeId", 120);
  const auto inputPath = optional(input, "inputPath", 300);
  // A file needs both fields; giving only one of them is rejected rather than ignored.
  if (scopeId.has_value() != inputPath.has_value()) {
    throw MacCapabilityError::invalidInput("an input file needs both scopeId and inputPath.");
  }
  if (scopeId) run.file = MacShortcutRun::InputFile{*scopeId, *inputPath};
  return run;
}

}  // namespace MacInput

// The listing runs through background; each line is trimmed, invalid names are dropped, duplicates
// keep only their first occurrence, and the listing's own truncated flag is carried over.
MacShortcutListing MacCapabilityExecutor::installedShortcuts(std::stop_token stop) {
  return background(stop, [&](const std::stop_token& s) {
    MacShortcutListing listing = parts_.shortcuts->list(s);
    MacShortcutListing kept{{}, listing.truncated};
    std::unordered_set<std::string> seen;
    for (const std::string& line : listing.names) {
      std::string name = text::trimWhitespace(line);
      if (MacInput::isValidShortcutName(name) && seen.insert(name).second) kept.names.push_back(std::move(name));
    }
    return kept;
  });
}

JSONValue MacCapabilityExecutor::listShortcuts(const std::stop_token& stop) {
  const MacShortcutListing listing = installedShortcuts(stop);
  const std::vector<std::string> allowList = parts_.preferences->allowedShortcuts();
  const std::set<std::string> allowed(allowList.begin(), allowList.end());
  std::vector<std::string> ordered;
  // Two passes put allowed names first and the rest after, each in listing order, so the 200-entry
  // cap drops disallowed names first.
  for (const bool wantAllowed : {true, false}) {
    for (const std::string& name : listing.names) {
      if (allowed.contains(name) == wantAllowed) ordered.push_back(name);
    }
  }
  JSONValue::Array entries;
  for (std::size_t i = 0; i < ordered.size() && i < kMaxListed; ++i) {
    // The name is redacted for display, while the allowed flag is looked up with the unredacted
    // name.
    entries.emplace_back(JSONValue::Object{{"name", LocalPIIGuard::redact(ordered[i], false).text},
                                           {"allowed", allowed.contains(ordered[i])}});
  }
  // truncated is true if the listing itself was cut or more than 200 names passed the filters.
  return JSONValue::Object{{"shortcuts", std::move(entries)},
                           {"truncated", listing.truncated || ordered.size() > kMaxListed}};
}

// The preferences are read anew on every call, so a change to the allow list counts at once.
void MacCapabilityExecutor::requireAllowed(const std::string& name) const {
  const std::vector<std::string> allowed = parts_.preferences->allowedShortcuts();
  if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
    throw MacCapabilityError::shortcutNotAllowed(name);
  }
}

// Steps run in this order: parse, allow-list check, input-file check, user approval, a second
// allow-list check, then the run, which checks the input file once more.
JSONValue MacCapabilityExecutor::runShortcut(const ToolInput& input, const std::stop_token& stop) {
  const MacShortcutRun run = MacInput::shortcutRun(input);
  requireAllowed(run.name);
  std::optional<std::string> approvedPath;
  if (run.file) {
    // The input file is resolved under its folder's scoped access before the prompt, so the dialog
    // shows the actual path.
    approvedPath =
        parts_.store->withScopedAccess(run.file->scopeId, run.file->relativePath, false, [&](const FolderScope& scope) {
          requireShortcutInput(scope.target, run.file->relativePath);
          return scope.target;
        });
  }
  requireApproval(LocalToolName::mac_run_shortcut,
                  MacActionApproval{"Run the shortcut “" + run.name + "”?",
                                    "Input file: " + approvedPath.value_or("None") +
                                        "\n\nA shortcut can change files, use the network or control apps. Its "
                                        "text output is sent to your co-brivant."},
                  "Running the shortcut “" + run.name + "”", stop);
  // The name may have left the list while the prompt was open.
  requireAllowed(run.name);

  return background(stop, [&](const std::stop_token& s) {
    // The run folder lives for the whole lambda, so the output is read before its destructor
    // removes everything.
    const ShortcutRunDirectory directory;
    const std::string outputPath = directory.path() + "/output";
    std::optional<std::string> inputPath;
    if (run.file) {
      // The file is resolved again and must map to the same path the user approved; a different
      // target, or a file that no longer passes the checks, throws before the run.
      inputPath = parts_.store->withScopedAccess(
          run.file->scopeId, run.file->relativePath, false, [&](const FolderScope& scope) {
            requireShortcutInput(scope.target, run.file->relativePath);
            if (scope.target != approvedPath) {
              throw MacCapabilityError::failed("The input file changed after it was approved.");
            }
            return scope.target;
          });
    }
    const MacProcessResult result = parts_.shortcuts->run(run.name, inputPath, outputPath, directory.path(), s);
    if (result.exitCode != 0) {
      // The error text is trimmed, redacted and capped at 500; with empty stderr the message falls
      // back to the exit code, as in "The shortcut failed: exit 1".
      const std::string reason =
          MacInput::capped(LocalPIIGuard::redact(text::trimWhitespaceAndNewlines(result.stderrText), false).text, 500);
      throw MacCapabilityError::failed("The shortcut failed: " +
                                       (reason.empty() ? "exit " + std::to_string(result.exitCode) : reason));
    }
    // The exit code is zero here, and the answer is built from whatever files the shortcut left in
    // the run folder.
    return shortcutResult(run.name, directory.path());
  });
}

}  // namespace bv
