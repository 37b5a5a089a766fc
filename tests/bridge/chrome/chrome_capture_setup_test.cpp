/*
 * Checks the helpers that set up the browser's native-messaging bridge. They validate the
 * extension ID, produce the manifest JSON, write it into each browser's per-user config folder and
 * refuse bad input. They also find the host program and extension folder beside the app and build
 * a shell command that writes the same manifest. Every test writes into a temporary folder given
 * as the config home or HOME, so the real user config is never touched. Several tests check one
 * function against another; for example, the installed files must equal manifestJSON's text byte
 * for byte.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bridge/app/host_program.h"
#include "bridge/chrome/chrome_capture_setup.h"
#include "core/files/atomic_write.h"
#include "core/files/read_file.h"
#include "core/json/codec.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

// A valid ID of 32 characters, all between a and p; inputs in other cases or with surrounding
// whitespace are expected to normalize to this form.
constexpr std::string_view kId = "abcdefghijklmnopabcdefghijklmnop";

TEST(ChromeCaptureSetupTest, ExtensionIdsAre32LettersAToP) {
  struct Case {
    std::string id;
    bool valid;
  };
  // One case is accepted after trimming whitespace and folding upper case; the rest each miss the
  // shape one way: 31 characters, 33 characters, a q, a digit, and an inner space that makes 33
  // characters.
  const Case cases[] = {
      {std::string(kId), true},
      {" \n ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP\t\n", true},
      {std::string(kId.substr(1)), false},
      {std::string(kId) + "a", false},
      {"qbcdefghijklmnopabcdefghijklmnop", false},
      {"1bcdefghijklmnopabcdefghijklmnop", false},
      {"abcdefghijklmnop abcdefghijklmnop", false},
  };
  // The ID is streamed on failure so the broken case can be told apart.
  for (const auto& c : cases) EXPECT_EQ(ChromeCaptureSetup::isValidExtensionID(c.id), c.valid) << c.id;
}

TEST(ChromeCaptureSetupTest, TheManifestNamesTheHostAndOneExtension) {
  // The ID is passed padded and in upper case, so the allowed origin below shows that manifestJSON
  // trims and lowercases it.
  const std::string manifest =
      ChromeCaptureSetup::manifestJSON(" ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP\n", "/opt/brivanta/brivanta-native-host");
  // A parse-based comparison would not catch a missing final newline, so the raw ending is checked
  // first.
  ASSERT_TRUE(manifest.ends_with("}\n"));
  const json::Value parsed = json::parse(manifest);
  EXPECT_EQ(parsed, (json::Value(json::Object{
                        {"name", "com.brivanta.mac.native_host"},
                        {"description", "Brivanta capture bridge for Chrome dashboards"},
                        {"path", "/opt/brivanta/brivanta-native-host"},
                        {"type", "stdio"},
                        {"allowed_origins", json::Array{"chrome-extension://abcdefghijklmnopabcdefghijklmnop/"}},
                    })));
  // Members in sorted order.
  const char* keys[] = {"\"allowed_origins\"", "\"description\"", "\"name\"", "\"path\"", "\"type\""};
  // Compares the text positions of each adjacent pair of keys; with five keys that is four checks,
  // such as allowed_origins before description, which parsing alone cannot reveal.
  for (size_t i = 1; i < std::size(keys); ++i) EXPECT_LT(manifest.find(keys[i - 1]), manifest.find(keys[i]));
}

TEST(ChromeCaptureSetupTest, InstallsIntoChromeAndChromium) {
  test::TempDir config;
  const fs::path host = "/opt/brivanta/brivanta-native-host";
  // Neither browser folder exists in the fresh temp dir, yet both manifests are written and their
  // paths returned.
  const auto written = ChromeCaptureSetup::installManifests(kId, host, config.path());
  const std::vector<fs::path> expected = {
      config.path() / "google-chrome/NativeMessagingHosts/com.brivanta.mac.native_host.json",
      config.path() / "chromium/NativeMessagingHosts/com.brivanta.mac.native_host.json",
  };
  // Order matters: Chrome's file comes first, then Chromium's.
  EXPECT_EQ(written, expected);
  for (const auto& file : expected) EXPECT_EQ(readFile(file), ChromeCaptureSetup::manifestJSON(kId, host));
}

TEST(ChromeCaptureSetupTest, RefusesBeforeWritingAnything) {
  test::TempDir config;
  struct Case {
    std::string id;
    std::optional<fs::path> host;
    ChromeSetupError::Kind kind;
    std::string description;
  };
  // The first case has both a bad ID and a host, and the second a bad ID and no host; the ID error
  // is reported in both, so the ID is checked before the host.
  const Case cases[] = {
      {"not-an-id", fs::path("/opt/host"), ChromeSetupError::Kind::invalidExtensionID,
       "Enter a 32-character Chrome Extension ID (letters a–p)."},
      {"not-an-id", std::nullopt, ChromeSetupError::Kind::invalidExtensionID,
       "Enter a 32-character Chrome Extension ID (letters a–p)."},
      {std::string(kId), std::nullopt, ChromeSetupError::Kind::hostMissing,
       "The bundled Chrome native host binary wasn't found beside Brivanta."},
  };
  for (const auto& c : cases) {
    try {
      ChromeCaptureSetup::installManifests(c.id, c.host, config.path());
      // Reached only if installManifests returned instead of throwing.
      ADD_FAILURE() << c.description;
    } catch (const ChromeSetupError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      EXPECT_EQ(error.description(), c.description);
    }
  }
  // Every refusal happens before anything is created under the config home.
  EXPECT_TRUE(fs::is_empty(config.path()));
}

TEST(ChromeCaptureSetupTest, TheHostProgramIsFoundBesideTheApp) {
  test::TempDir folder;
  const fs::path app = folder.path() / "brivanta";
  const fs::path host = folder.path() / "brivanta-native-host";
  EXPECT_EQ(hostProgramBeside(app), std::nullopt);
  // Mode 0600 leaves the file without execute permission, so existing alone does not make it
  // count.
  writeFileAtomically(host, "#!/bin/sh\n", 0600);
  EXPECT_EQ(hostProgramBeside(app), std::nullopt);  // not executable
  // Adding the owner execute bit is what makes the file qualify.
  fs::permissions(host, fs::perms(0700));
  EXPECT_EQ(hostProgramBeside(app), host);
}

TEST(ChromeCaptureSetupTest, TheTerminalCommandWritesTheSameManifest) {
  // The script uses XDG_CONFIG_HOME or falls back to HOME/.config, and it always writes
  // google-chrome. It writes chromium only when that folder exists and exits with status 1 if
  // mkdir or the heredoc write fails. Quoting the 'EOF' delimiter stops the shell from expanding
  // anything in the manifest.
  EXPECT_EQ(
      ChromeCaptureSetup::terminalCommand(" ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP ", "/opt/brivanta/brivanta-native-host"),
      "config=\"${XDG_CONFIG_HOME:-$HOME/.config}\"\n"
      "for browser in google-chrome chromium; do\n"
      "[ \"$browser\" = google-chrome ] || [ -d \"$config/$browser\" ] || continue\n"
      "mkdir -p \"$config/$browser/NativeMessagingHosts\" && cat > "
      "\"$config/$browser/NativeMessagingHosts/com.brivanta.mac.native_host.json\" <<'EOF' || exit 1\n"
      "{\n"
      "  \"name\": \"com.brivanta.mac.native_host\",\n"
      "  \"description\": \"Brivanta capture bridge for Chrome dashboards\",\n"
      "  \"path\": \"/opt/brivanta/brivanta-native-host\",\n"
      "  \"type\": \"stdio\",\n"
      "  \"allowed_origins\": [\n"
      "    \"chrome-extension://abcdefghijklmnopabcdefghijklmnop/\"\n"
      "  ]\n"
      "}\n"
      "EOF\n"
      "done");

  // A path that could end the text early is escaped, and the shell writes
  // valid JSON naming it: into Chrome's folder always, into Chromium's when
  // Chromium is installed, under $XDG_CONFIG_HOME when it is set.
  struct Case {
    const char* name;
    bool xdgConfigHome;
    bool chromium;
  };
  // One run has the default config under HOME and no Chromium; the other has its own
  // XDG_CONFIG_HOME with Chromium's folder present.
  for (const Case& c : {Case{"plain home", false, false}, Case{"own config folder, with Chromium", true, true}}) {
    test::TempDir home;
    const fs::path config = c.xdgConfigHome ? home.path() / "elsewhere" : home.path() / ".config";
    if (c.chromium) fs::create_directories(config / "chromium");
    // The path holds a double quote, a backslash, a newline and a line reading EOF, any of which
    // would end the JSON string or the heredoc early if written raw.
    const std::string awkward = "/opt/odd \"dir\\\"/\nEOF\n/brivanta-native-host";
    const fs::path script = home.path() / "install.sh";
    writeFileAtomically(script, ChromeCaptureSetup::terminalCommand(kId, awkward), 0600);
    // env -u drops any XDG_CONFIG_HOME inherited from the test runner, so the plain-home case
    // really falls back to HOME/.config.
    const std::string run = "env -u XDG_CONFIG_HOME HOME='" + home.path().string() + "' " +
                            (c.xdgConfigHome ? "XDG_CONFIG_HOME='" + config.string() + "' " : "") + "/bin/sh '" +
                            script.string() + "'";
    ASSERT_EQ(std::system(run.c_str()), 0) << c.name;
    for (const char* browser : {"google-chrome", "chromium"}) {
      const fs::path file = config / browser / "NativeMessagingHosts/com.brivanta.mac.native_host.json";
      if (std::string(browser) == "chromium" && !c.chromium) {
        // The script must not create Chromium's folder when it was absent.
        EXPECT_FALSE(fs::exists(config / browser)) << c.name;
        continue;
      }
      ASSERT_TRUE(fs::exists(file)) << c.name << ": " << file;
      // Parsing the written path back and comparing it with the input shows the escaping
      // round-trips.
      EXPECT_EQ(json::parse(readFile(file)).asObject().at("path").asString(), awkward) << c.name;
    }
  }
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

TEST(ChromeCaptureSetupTest, TheExtensionFolderIsTheOneBesideTheHostProgram) {
  test::TempDir app;
  const fs::path host = app.path() / "brivanta-native-host";
  // With no host program there is nothing to look beside.
  EXPECT_EQ(ChromeCaptureSetup::extensionFolderPath(std::nullopt), std::nullopt);
  // The host file itself need not exist; only its ChromeExtension sibling matters, and it is
  // absent here.
  EXPECT_EQ(ChromeCaptureSetup::extensionFolderPath(host), std::nullopt);
  // A file of that name is no folder.
  writeFileAtomically(app.path() / "ChromeExtension", "x");
  EXPECT_EQ(ChromeCaptureSetup::extensionFolderPath(host), std::nullopt);
  fs::remove(app.path() / "ChromeExtension");
  fs::create_directory(app.path() / "ChromeExtension");
  // Once a directory of that name exists, its path is returned.
  EXPECT_EQ(ChromeCaptureSetup::extensionFolderPath(host), app.path() / "ChromeExtension");
}

}  // namespace
}  // namespace bv
