/*
 * Lists and runs the executable files of one folder as shortcuts. list reads the folder through a
 * descriptor and keeps visible, runnable regular files, sorted, under a total byte cap. run checks
 * that the name stays inside the folder and is runnable, makes a tmp folder in the run directory,
 * and hands the file to the shared MacProcessRunning with its arguments and the environment from
 * shortcutEnvironment.
 */
#include "localtools/desktop/shortcuts_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/concurrency/cancelled.h"
#include "core/files/xdg_paths.h"
#include "localtools/desktop/mac_capability_error.h"
#include "localtools/desktop/mac_input.h"

// Read by shortcutEnvironment to copy parts of the app's own environment.
extern char** environ;

namespace bv {

namespace {

// Follows symbolic links, so a link to an executable regular file counts. AT_EACCESS checks with
// the effective user and group IDs.
bool isRunnable(int folder, const char* name) {
  struct stat info {};
  return ::fstatat(folder, name, &info, 0) == 0 && S_ISREG(info.st_mode) &&
         ::faccessat(folder, name, X_OK, AT_EACCESS) == 0;
}

// A name that stays inside the folder: a valid shortcut name without "/"
// that is neither "." nor "..".
bool isFolderEntryName(std::string_view name) {
  return MacInput::isValidShortcutName(name) && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

[[noreturn]] void listingFailed(int error) {
  throw MacCapabilityError::failed(std::string("Couldn't list shortcuts: ") + std::strerror(error));
}

}  // namespace

std::filesystem::path ShortcutsFolder::defaultFolder() { return applicationSupportDirectory() / "Shortcuts"; }

MacShortcutListing ShortcutsFolder::list(std::stop_token stop) {
  throwIfCancelled(stop);
  MacShortcutListing listing;
  const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // A folder that does not exist means no shortcuts rather than an error.
    if (errno == ENOENT) return listing;
    listingFailed(errno);
  }
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    listingFailed(error);
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    // Drops hidden files along with "." and "..".
    if (name.empty() || name.front() == '.') continue;
    if (isRunnable(::dirfd(dir), entry->d_name)) names.emplace_back(name);
  }
  ::closedir(dir);
  // Sorting before the cap makes the kept names a sorted prefix, whatever order the directory
  // gives.
  std::sort(names.begin(), names.end());
  std::size_t bytes = 0;
  for (std::string& name : names) {
    // Each name counts its bytes plus one, so three 9-byte names count 30. The first name that
    // takes the total past kMaxListingBytes, and every later one, is dropped.
    bytes += name.size() + 1;
    if (bytes > kMaxListingBytes) {
      listing.truncated = true;
      break;
    }
    listing.names.push_back(std::move(name));
  }
  return listing;
}

std::vector<std::string> ShortcutsFolder::shortcutEnvironment(const std::string& temporaryFolder) {
  static constexpr std::string_view kKept[] = {
      "PATH", "HOME", "LANG", "LANGUAGE", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "USER", "LOGNAME"};
  std::vector<std::string> environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    // An entry without "=" is taken whole as its name.
    const std::string_view name = text.substr(0, text.find('='));
    const bool kept = std::find(std::begin(kKept), std::end(kKept), name) != std::end(kKept) ||
                      name.starts_with("LC_") || name.starts_with("XDG_");
    if (kept && name != "TMPDIR") environment.emplace_back(text);
  }
  // Any TMPDIR inherited from the app is left out above, so this is the only one.
  environment.push_back("TMPDIR=" + temporaryFolder);
  return environment;
}

MacProcessResult ShortcutsFolder::run(const std::string& name, const std::optional<std::string>& inputPath,
                                      const std::string& outputPath, const std::string& runDirectory,
                                      std::stop_token stop) {
  // The name is checked before any file-system call, so "../x" or "a/b" never reaches the folder.
  if (!isFolderEntryName(name)) throw MacCapabilityError::failed("No shortcut is called “" + name + "”.");
  // The O_PATH descriptor serves only the runnable check against the folder and is closed at once.
  // The run itself uses the path folder_/name.
  const int folder = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const bool runnable = folder >= 0 && isRunnable(folder, name.c_str());
  if (folder >= 0) ::close(folder);
  // A missing folder and a file that is not runnable get the same message.
  if (!runnable) throw MacCapabilityError::failed("No shortcut is called “" + name + "”.");

  const std::string temporary = runDirectory + "/tmp";
  // EEXIST is accepted, so a second run in the same run directory reuses the folder.
  if (::mkdir(temporary.c_str(), 0700) != 0 && errno != EEXIST) {
    throw MacCapabilityError::failed(std::string("Couldn't make a folder for the shortcut: ") + std::strerror(errno) +
                                     ".");
  }
  std::vector<std::string> arguments;
  if (inputPath) arguments = {"--input-path", *inputPath};
  arguments.insert(arguments.end(), {"--output-path", outputPath});
  return processes_->run((folder_ / name).string(), arguments, kRunTimeoutSeconds, kMaxRunOutputBytes, stop,
                         shortcutEnvironment(temporary));
}

}  // namespace bv
