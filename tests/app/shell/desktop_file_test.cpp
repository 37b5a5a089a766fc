#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace bv::test {
namespace {

const std::filesystem::path kSource = BV_SOURCE_DIR;

std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The installer with the user's folders inside `home`; its exit status.
int install(const std::filesystem::path& home, const std::filesystem::path& program, std::string& output) {
  const auto log = home / "install.log";
  const std::string command = "env HOME=" + shellQuoted(home.string()) +
                              " XDG_DATA_HOME=" + shellQuoted((home / "data").string()) +
                              " XDG_CONFIG_HOME=" + shellQuoted((home / "config").string()) + " bash " +
                              shellQuoted((kSource / "scripts/install-desktop-file.sh").string()) + " " +
                              shellQuoted(program.string()) + " >" + shellQuoted(log.string()) + " 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(log);
  output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DesktopFile, TheInstalledFileStartsTheBuiltProgramWhateverItsPathAndHandlesTheAppsScheme) {
  TempDir home;
  // Spaces, quotes, a dollar sign and a backslash: each needs its own escape.
  const auto folder = home.path() / "my apps" / "it's \"$HOME\" \\ here";
  std::filesystem::create_directories(folder);
  const auto program = folder / "brivanta";
  std::ofstream(program) << "#!/bin/sh\n";
  ::chmod(program.c_str(), 0755);

  std::string output;
  ASSERT_EQ(install(home.path(), program, output), 0) << output;
  const auto installed = home.path() / "data/applications/com.brivanta.mac.desktop";
  ASSERT_TRUE(std::filesystem::exists(installed)) << output;

  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(installed.c_str());
  ASSERT_NE(info, nullptr);
  gchar** argv = nullptr;
  ASSERT_TRUE(g_shell_parse_argv(g_app_info_get_commandline(G_APP_INFO(info)), nullptr, &argv, nullptr));
  EXPECT_EQ(std::string(argv[0]), program.string());
  EXPECT_EQ(std::string(argv[1]), "%u");
  g_strfreev(argv);
  const gchar* const* types = g_app_info_get_supported_types(G_APP_INFO(info));
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(std::string(types[0]), "x-scheme-handler/com.brivanta.mac");
  const gchar* const* actions = g_desktop_app_info_list_actions(info);
  std::vector<std::string> names;
  for (auto at = actions; at && *at; ++at) names.emplace_back(*at);
  EXPECT_EQ(names, (std::vector<std::string>{"open-brivanta", "capture-screen-metrics", "quick-capture"}));
  g_object_unref(info);

  // Again: nothing changes.
  const auto written = std::filesystem::last_write_time(installed);
  ASSERT_EQ(install(home.path(), program, output), 0) << output;
  EXPECT_NE(output.find("up to date"), std::string::npos) << output;
  EXPECT_EQ(std::filesystem::last_write_time(installed), written);

  if (std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0) {
    const std::string validate = "desktop-file-validate " + shellQuoted(installed.string());
    EXPECT_EQ(std::system(validate.c_str()), 0);
  }
}

TEST(DesktopFile, TheInstallerRefusesAProgramThatIsNotThere) {
  TempDir home;
  std::string output;
  EXPECT_NE(install(home.path(), home.path() / "missing", output), 0);
  EXPECT_NE(output.find("build it first"), std::string::npos) << output;
  EXPECT_FALSE(std::filesystem::exists(home.path() / "data/applications"));
}

}  // namespace
}  // namespace bv::test
