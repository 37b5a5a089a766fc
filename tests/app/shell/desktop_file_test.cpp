/*
 * Runs install-desktop-file.sh against a temporary home and checks its output through GIO's own
 * desktop-entry parser. The Exec line must start the program at awkward paths, both for a link of
 * the app's scheme and for an action. The file must declare the scheme handler and three actions,
 * and a second run must leave it untouched. The chosen icon variant must be copied into the user's
 * icon theme, and a missing program must be refused. The program is a shell script that records
 * its arguments, so each launch is compared against an exact argument list.
 */
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "support/script_run.h"
#include "support/temp_dir.h"

namespace bv::test {
namespace {

// Binary mode, so the NUL separators in the recorder's log survive.
std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The installer with the user's folders inside `home`.
ScriptRun install(const std::filesystem::path& home, const std::filesystem::path& program) {
  // HOME and both XDG folders point into the temp home, so the installer writes only there.
  return runScript("install-desktop-file.sh", {program.string()},
                   {{"HOME", home.string()},
                    {"XDG_DATA_HOME", (home / "data").string()},
                    {"XDG_CONFIG_HOME", (home / "config").string()}});
}

// A stand-in for the program that writes its arguments, each ended by a NUL
// byte, to `log` and does nothing else.
void writeRecorder(const std::filesystem::path& program, const std::filesystem::path& log) {
  std::filesystem::create_directories(program.parent_path());
  // Writes to a .part file and renames it, so the log appears whole. recorded() waits only for it
  // to exist. $0 comes first, so the program's own path is the first argument.
  std::ofstream(program) << "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" >" << shellQuoted(log.string()) << ".part\n"
                         << "mv " << shellQuoted(log.string() + ".part") << " " << shellQuoted(log.string()) << "\n";
  ::chmod(program.c_str(), 0755);
}

// The arguments the recorder got, once it has written them.
std::vector<std::string> recorded(const std::filesystem::path& log) {
  eventually([&] { return std::filesystem::exists(log); });
  std::vector<std::string> args;
  const std::string text = readAll(log);
  // Splits on NUL. Every argument ends with one, so nothing is lost, and a trailing remainder
  // without a NUL is ignored.
  for (std::size_t at = 0, end; (end = text.find('\0', at)) != std::string::npos; at = end + 1) {
    args.push_back(text.substr(at, end - at));
  }
  // Removed so the next launch's wait sees only that launch's file.
  std::filesystem::remove(log);
  return args;
}

// Checkout folders a user may well have, each needing the Exec key's quoting
// rules: reserved characters, the escapes inside quotes, field codes.
TEST(DesktopFile, TheInstalledFileStartsTheBuiltProgramWhateverItsPath) {
  // Spaces, quotes, shell expansions, percent signs that look like field codes, backslashes, a tab
  // and shell operators, each in a folder name.
  const char* const folders[] = {
      "my apps",
      "it's \"quoted\"",
      "$HOME and ${PATH} `uname` $(id)",
      "100% sure %u %%",
      "back\\slash \\n \\\\ end\\",
      "tab\there; a|b & c > d < e ~ * ? # ( )",
  };
  for (const char* folder : folders) {
    SCOPED_TRACE(folder);
    TempDir home;
    const auto program = home.path() / folder / "brivanta";
    const auto log = home.path() / "arguments";
    writeRecorder(program, log);
    const ScriptRun installing = install(home.path(), program);
    ASSERT_EQ(installing.status, 0) << installing.output;
    const auto installed = home.path() / "data/applications/com.brivanta.mac.desktop";
    // Validation runs only where desktop-file-validate is installed; otherwise GIO's parsing below
    // is the only check.
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0) {
      const std::string validate = "desktop-file-validate " + shellQuoted(installed.string()) + " >" +
                                   shellQuoted((home.path() / "validate.log").string()) + " 2>&1";
      EXPECT_EQ(std::system(validate.c_str()), 0) << readAll(home.path() / "validate.log") << readAll(installed);
    }

    // As a desktop starts it: for a link of the app's scheme, and for an action.
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(installed.c_str());
    ASSERT_NE(info, nullptr);
    // The percent escape must reach the program as written, so the Exec key's field code passes
    // the link without decoding it.
    const std::string link = "com.brivanta.mac://w/acme/agent/runs/r%2077";
    // A one-element list on the stack; launch_uris only reads it.
    GList uris{const_cast<char*>(link.c_str()), nullptr, nullptr};
    GError* error = nullptr;
    EXPECT_TRUE(g_app_info_launch_uris(G_APP_INFO(info), &uris, nullptr, &error))
        << (error ? error->message : "") << readAll(installed);
    g_clear_error(&error);
    EXPECT_EQ(recorded(log), (std::vector<std::string>{program.string(), link}));
    // Starts the action group's Exec, which must add --action= with the action's name.
    g_desktop_app_info_launch_action(info, "open-brivanta", nullptr);
    EXPECT_EQ(recorded(log), (std::vector<std::string>{program.string(), "--action=open-brivanta"}));
    g_object_unref(info);
  }
}

TEST(DesktopFile, TheInstalledFileHandlesTheAppsSchemeWithItsActionsAndIsLeftAloneWhenUnchanged) {
  TempDir home;
  const auto program = home.path() / "bin" / "brivanta";
  writeRecorder(program, home.path() / "arguments");
  const ScriptRun first = install(home.path(), program);
  ASSERT_EQ(first.status, 0) << first.output;
  const auto installed = home.path() / "data/applications/com.brivanta.mac.desktop";
  ASSERT_TRUE(std::filesystem::exists(installed)) << first.output;

  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(installed.c_str());
  ASSERT_NE(info, nullptr);
  const gchar* const* types = g_app_info_get_supported_types(G_APP_INFO(info));
  ASSERT_NE(types, nullptr);
  // The scheme handler is the first supported type.
  EXPECT_EQ(std::string(types[0]), "x-scheme-handler/com.brivanta.mac");
  const gchar* const* actions = g_desktop_app_info_list_actions(info);
  std::vector<std::string> names;
  for (auto at = actions; at && *at; ++at) names.emplace_back(*at);
  // Same names and order as desktopFileActions produces.
  EXPECT_EQ(names, (std::vector<std::string>{"open-brivanta", "capture-screen-metrics", "quick-capture"}));
  g_object_unref(info);

  // Again: nothing changes.
  const auto written = std::filesystem::last_write_time(installed);
  const ScriptRun again = install(home.path(), program);
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_NE(again.output.find("up to date"), std::string::npos) << again.output;
  EXPECT_EQ(std::filesystem::last_write_time(installed), written);
}

// The launcher's icon is the chosen variant's, installed under the app's
// name; a setting that names no variant gives the app's own.
TEST(DesktopFile, TheChosenAppIconGoesIntoTheUsersIconTheme) {
  // Only a known variant name is used. A path, a name with a newline, a non-string, broken JSON or
  // no settings file all fall back to terracotta.
  const struct {
    const char* settings;
    const char* installed;
  } cases[] = {
      {R"({"BvAppIcon":"black"})", "black"},
      {R"({"BvAppIcon":"../../../etc/passwd"})", "terracotta"},
      {R"({"BvAppIcon":"black\nsage"})", "terracotta"},
      {R"({"BvAppIcon":7})", "terracotta"},
      {"not json", "terracotta"},
      {nullptr, "terracotta"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings ? c.settings : "(no settings)");
    TempDir home;
    const auto program = home.path() / "bin" / "brivanta";
    writeRecorder(program, home.path() / "arguments");
    for (const char* size : {"48x48", "256x256"}) {
      // Each fake icon holds its id and size, so the copied file shows which variant and size was
      // taken.
      const auto folder = home.path() / "bin/AppIcons/hicolor" / size;
      std::filesystem::create_directories(folder);
      for (const char* id : {"terracotta", "black", "sage"})
        std::ofstream(folder / (std::string(id) + ".png")) << id << size;
    }
    if (c.settings) {
      std::filesystem::create_directories(home.path() / "config/Brivanta");
      std::ofstream(home.path() / "config/Brivanta/defaults.json") << c.settings;
    }
    const ScriptRun installing = install(home.path(), program);
    ASSERT_EQ(installing.status, 0) << installing.output;
    for (const char* size : {"48x48", "256x256"}) {
      EXPECT_EQ(readAll(home.path() / "data/icons/hicolor" / size / "apps/com.brivanta.mac.png"),
                std::string(c.installed) + size);
    }
    // The Icon key names the installed theme icon, not a file path.
    EXPECT_NE(readAll(home.path() / "data/applications/com.brivanta.mac.desktop").find("\nIcon=com.brivanta.mac\n"),
              std::string::npos);
  }
}

TEST(DesktopFile, TheInstallerRefusesAProgramThatIsNotThere) {
  TempDir home;
  // No program there: a nonzero status, a hint to build it, and no applications folder created.
  const ScriptRun refused = install(home.path(), home.path() / "missing");
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.output.find("build it first"), std::string::npos) << refused.output;
  EXPECT_FALSE(std::filesystem::exists(home.path() / "data/applications"));
}

}  // namespace
}  // namespace bv::test
