/*
 * Turns start at login on and off by writing or removing a desktop entry, and reads the entry back
 * to tell whether it is on. desktopEntry builds the text, passing the executable path through
 * execArgument, and setEnabled writes that text with mode 0600 or removes the file. isEnabled
 * reads at most kMaxEntryBytes and asks entryValue for two keys. forThisProgram finds the running
 * program through /proc/self/exe.
 */
#include "platform/linux/autostart/autostart_login_item.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "core/files/atomic_write.h"
#include "core/files/file_error.h"
#include "core/files/xdg_paths.h"
#include "core/log/log.h"

namespace bv {

namespace {

// An entry bigger than this is not ours; it is read no further.
constexpr std::streamsize kMaxEntryBytes = 64 * 1024;

// One argument of an Exec key: quoted when it holds a character the
// desktop entry format reserves, then escaped as a string value.
std::string execArgument(std::string_view argument) {
  // Two layers are applied: first the quoting that Exec arguments use, then the escaping that any
  // string value gets. For example, a b\c holds a space, so it becomes "a b\\c" once quoted and "a
  // b\\\\c" in the value; 50% needs no quotes and becomes 50%%.
  constexpr std::string_view kReserved = " \t\"'\\><~|&;$*?#`()";
  std::string quoted;
  if (argument.find_first_of(kReserved) == std::string_view::npos) {
    quoted = argument;
  } else {
    quoted = "\"";
    for (const char c : argument) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
  }
  std::string value;
  for (const char c : quoted) {
    if (c == '\\') {
      value += "\\\\";
    } else if (c == '%') {
      value += "%%";
    } else {
      value += c;
    }
  }
  return value;
}

// The value of `key` in the [Desktop Entry] group, if any.
std::optional<std::string> entryValue(const std::string& text, std::string_view key) {
  // Only lines in the [Desktop Entry] group count, and a key must be followed by optional spaces
  // and then '='. For key Hidden, the line HiddenX=true is skipped and Hidden = true gives true.
  // The first match wins.
  std::istringstream lines(text);
  std::string line;
  bool inEntry = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with('[')) {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry || !line.starts_with(key)) continue;
    std::string_view rest = std::string_view(line).substr(key.size());
    const auto equals = rest.find_first_not_of(' ');
    if (equals == std::string_view::npos || rest[equals] != '=') continue;
    rest.remove_prefix(equals + 1);
    const auto start = rest.find_first_not_of(' ');
    return std::string(start == std::string_view::npos ? std::string_view() : rest.substr(start));
  }
  return std::nullopt;
}

}  // namespace

AutostartLoginItem::AutostartLoginItem(std::filesystem::path folder, std::filesystem::path executable)
    : file_(std::move(folder) / kFileName), executable_(std::move(executable)) {}

std::shared_ptr<AutostartLoginItem> AutostartLoginItem::forThisProgram() {
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    log::warning(log::domain::platform, "cannot find this program's path (" + error.message() +
                                            "); the start-at-login entry starts \"brivanta\" from the search path");
    executable = "brivanta";
  }
  return std::make_shared<AutostartLoginItem>(configHome() / "autostart", std::move(executable));
}

std::string AutostartLoginItem::desktopEntry(const std::filesystem::path& executable) {
  const std::string path = executable.string();
  // Any byte below 0x20, or 0x7f, throws before any text is built; a line break in the path would
  // otherwise end the Exec line.
  for (const char c : path) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      throw std::invalid_argument("Brivanta’s path holds a control character, which a login entry cannot start: " +
                                  path);
    }
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=Brivanta\n"
         "Comment=Starts Brivanta when you log in\n"
         "Exec=" +
         execArgument(path) +
         "\n"
         "Icon=com.brivanta.mac\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool AutostartLoginItem::isEnabled() {
  std::error_code error;
  // A missing file counts as off and is not logged; other errors are logged.
  if (!std::filesystem::is_regular_file(file_, error)) {
    if (error && error != std::errc::no_such_file_or_directory) {
      log::warning(log::domain::platform, "cannot look at the start-at-login entry \"" + file_.string() + "\" (" +
                                              error.message() + "); Start at login shows off");
    }
    return false;
  }
  std::ifstream in(file_, std::ios::binary);
  // A file shorter than the buffer sets eof and fail but not bad, so only a real read error gives
  // up. A longer file is judged by its first kMaxEntryBytes.
  std::string text(static_cast<std::size_t>(kMaxEntryBytes), '\0');
  in.read(text.data(), kMaxEntryBytes);
  if (in.bad()) {
    log::warning(log::domain::platform,
                 "cannot read the start-at-login entry \"" + file_.string() + "\"; Start at login shows off");
    return false;
  }
  // An absent key compares unequal to both strings below, so an entry that lacks both keys counts
  // as on.
  text.resize(static_cast<std::size_t>(in.gcount()));
  // A desktop that hides an entry keeps the file and marks it.
  return entryValue(text, "Hidden") != "true" && entryValue(text, "X-GNOME-Autostart-enabled") != "false";
}

void AutostartLoginItem::setEnabled(bool enabled) {
  if (enabled) {
    writeFileAtomically(file_, desktopEntry(executable_), 0600);
    return;
  }
  std::error_code error;
  // With an error_code, removing a file that is already gone is no error, so turning off twice
  // does not throw.
  std::filesystem::remove(file_, error);
  if (error) throw FileError::fromErrno("remove", file_, error.value());
}

}  // namespace bv
