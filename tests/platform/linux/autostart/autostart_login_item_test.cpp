/*
 * Exercises AutostartLoginItem, which writes or removes an autostart desktop entry for a program
 * inside a given folder. Two helpers read the entry back as a desktop would: startedProgram parses
 * Exec with GLib's key file and shell parsing, and validatorComplaints runs desktop-file-validate.
 * The tests cover unusual program paths, a path carrying a newline, entries a desktop has turned
 * off, and failures and symlinks at the entry's location.
 */
#include "platform/linux/autostart/autostart_login_item.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "core/files/file_error.h"
#include "support/temp_dir.h"

using namespace bv;

namespace {

void writeText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  // The ofstream is a temporary, so the file is flushed and closed before the function returns.
  std::ofstream(file) << text;
}

std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The program a desktop starts from the entry: Exec read as GLib reads it.
std::string startedProgram(const std::filesystem::path& entry) {
  g_autoptr(GKeyFile) keys = g_key_file_new();
  g_autoptr(GError) error = nullptr;
  // Each failure returns GLib's message in place of a program, so the test's equality check shows
  // why parsing failed.
  if (!g_key_file_load_from_file(keys, entry.c_str(), G_KEY_FILE_NONE, &error)) return error->message;
  g_autofree gchar* exec = g_key_file_get_string(keys, "Desktop Entry", "Exec", &error);
  if (!exec) return error->message;
  gint argc = 0;
  g_auto(GStrv) argv = nullptr;
  if (!g_shell_parse_argv(exec, &argc, &argv, &error)) return error->message;
  // A path with spaces must come through as one quoted word; a path that was split shows up here
  // as several arguments.
  if (argc != 1) return "more than one argument in " + std::string(exec);
  std::string program = argv[0];
  // Exec writes a literal percent as %%, which shell parsing leaves alone, and this undoes that:
  // "/x/50%%/y" becomes "/x/50%/y". Searching again from at + 1 after the erase skips the percent
  // just kept, so "%%%%" becomes "%%".
  for (auto at = program.find("%%"); at != std::string::npos; at = program.find("%%", at + 1)) program.erase(at, 1);
  return program;
}

// desktop-file-validate's verdict: empty when it has nothing to say.
std::string validatorComplaints(const std::filesystem::path& entry) {
  const gchar* argv[] = {"desktop-file-validate", entry.c_str(), nullptr};
  g_autofree gchar* out = nullptr;
  g_autofree gchar* err = nullptr;
  gint status = 0;
  g_autoptr(GError) error = nullptr;
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err,
                    &status, &error)) {
    return std::string("cannot run desktop-file-validate: ") + error->message;
  }
  // Standard output and standard error are joined, and a failing exit status adds "(failed)", so
  // only a silent, successful run gives the empty string.
  return std::string(out) + err + (g_spawn_check_wait_status(status, nullptr) ? "" : "(failed)");
}

}  // namespace

TEST(AutostartLoginItem, TheEntryStartsThisProgramWhateverItsPathAndPassesTheValidator) {
  // The paths hold spaces, quotes, shell metacharacters, a percent sign and non-ASCII letters, and
  // each must come back unchanged from Exec.
  const std::string programs[] = {
      "/usr/bin/brivanta",
      "/opt/My Apps/brivanta",
      "/home/o'neil/\"quoted\"/$HOME/`id`/a\\b/50%/~x/(1);&|<>*?#/brivanta",
      "/home/zoë/Приложения/brivanta",
  };
  for (const auto& program : programs) {
    test::TempDir home;
    AutostartLoginItem item(home.path() / "autostart", program);
    EXPECT_FALSE(item.isEnabled()) << program;
    item.setEnabled(true);
    EXPECT_TRUE(item.isEnabled()) << program;
    EXPECT_EQ(startedProgram(item.file()), program);
    struct stat info {};
    ASSERT_EQ(::stat(item.file().c_str(), &info), 0);
    // The entry must be readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << program;
    EXPECT_EQ(validatorComplaints(item.file()), "") << program << "\n" << readText(item.file());
    item.setEnabled(false);
    EXPECT_FALSE(std::filesystem::exists(item.file())) << program;
    EXPECT_FALSE(item.isEnabled()) << program;
    // Disabling again when the file is already gone must not throw.
    item.setEnabled(false);  // nothing left to remove
  }
}

TEST(AutostartLoginItem, APathNoEntryCanCarryWritesNothing) {
  test::TempDir home;
  // The newline would start a new line in the entry carrying its own Exec key, so setEnabled must
  // refuse the path before writing anything.
  AutostartLoginItem item(home.path() / "autostart", "/opt/evil\nExec=/bin/sh/brivanta");
  EXPECT_THROW(item.setEnabled(true), std::invalid_argument);
  EXPECT_FALSE(std::filesystem::exists(item.file()));
}

TEST(AutostartLoginItem, AnEntryADesktopTurnedOffCountsAsOff) {
  struct Case {
    const char* name;
    std::string text;
    bool enabled;
  };
  // Only Hidden=true or X-GNOME-Autostart-enabled=false inside the Desktop Entry group turns an
  // entry off. Spaces around = and CRLF line endings still count, while the same key in another
  // group, or a longer key that merely starts the same way, does not.
  const Case cases[] = {
      {"plain", "[Desktop Entry]\nType=Application\nExec=brivanta\n", true},
      {"hidden", "[Desktop Entry]\nType=Application\nHidden=true\nExec=brivanta\n", false},
      {"hidden, spaced", "[Desktop Entry]\r\nHidden = true\r\n", false},
      {"turned off by GNOME", "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
      {"hidden in another group only", "[Desktop Entry]\nExec=brivanta\n[Desktop Action x]\nHidden=true\n", true},
      {"a key that only begins alike", "[Desktop Entry]\nHiddenX=true\n", true},
  };
  for (const auto& c : cases) {
    test::TempDir home;
    AutostartLoginItem item(home.path() / "autostart", "/usr/bin/brivanta");
    writeText(item.file(), c.text);
    EXPECT_EQ(item.isEnabled(), c.enabled) << c.name;
  }
}

TEST(AutostartLoginItem, FailuresNameTheFileAndLinksAreReplacedNotFollowed) {
  test::TempDir home;
  // A file where the autostart folder should be.
  writeText(home.path() / "autostart", "not a folder");
  AutostartLoginItem blocked(home.path() / "autostart", "/usr/bin/brivanta");
  try {
    blocked.setEnabled(true);
    // Reached only when setEnabled returns without throwing.
    ADD_FAILURE() << "no failure";
  } catch (const FileError& e) {
    // The error message must name the folder that blocked the write.
    EXPECT_NE(std::string(e.what()).find("autostart"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(blocked.isEnabled());

  AutostartLoginItem item(home.path() / "config" / "autostart", "/usr/bin/brivanta");
  const auto target = home.path() / "elsewhere.desktop";
  writeText(target, "someone else's\n");
  std::filesystem::create_directories(item.file().parent_path());
  // A symlink sits at the entry's own path. Enabling must replace the link with a regular file and
  // leave the file it points to unchanged.
  std::filesystem::create_symlink(target, item.file());
  item.setEnabled(true);
  EXPECT_FALSE(std::filesystem::is_symlink(item.file()));
  EXPECT_EQ(readText(target), "someone else's\n");
  std::filesystem::remove(item.file());
  std::filesystem::create_symlink(target, item.file());
  item.setEnabled(false);
  EXPECT_TRUE(std::filesystem::exists(target));
  // symlink_status looks at the link itself, so this shows the link was removed, not merely that
  // something was unlinked behind it.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(item.file())));
}
