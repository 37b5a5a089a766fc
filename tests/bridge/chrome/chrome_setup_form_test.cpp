/*
 * Drives ChromeSetupForm, which backs both a setup card and a settings section. A fixture supplies
 * a manual main queue, a defaults file, observable listening and status values, and recording
 * lambdas that stand for the save panel, clipboard and reveal. Tests set the fixture fields first
 * and then call make(), so each new form sees that state. The tests cover when installing is
 * allowed, what save and copy write and report, the ID shared between places, status text that
 * follows the listener, the reveal button, the instruction texts, and where the save panel opens.
 */
#include "bridge/chrome/chrome_setup_form.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/files/atomic_write.h"
#include "core/files/read_file.h"
#include "core/json/codec.h"
#include "support/manual_main_queue.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

// The normalized ID that trimmed or upper-case inputs are compared against.
constexpr const char* kId = "abcdefghijklmnopabcdefghijklmnop";

// Members initialize in declaration order, so queue and temp come before defaults and the
// observables built from them.
class ChromeSetupFormTest : public ::testing::Test {
 protected:
  ManualMainQueue queue;
  test::TempDir temp;
  // Defaults are kept in a file inside the test's temp folder, so each test starts with none
  // stored.
  Defaults defaults{temp.path() / "defaults.json", &queue};
  Observable<bool> listening{queue, false};
  Observable<std::optional<std::string>> status{queue, std::nullopt};
  // A host path is present by default; tests reset it to model a missing host binary.
  std::optional<fs::path> host = fs::path("/opt/brivanta/brivanta-native-host");
  // Empty by default, so the reveal button starts hidden.
  std::optional<fs::path> extensionFolder;
  // What the save panel answers; none is a cancel.
  std::optional<fs::path> chosen;
  // Every panel request is kept so tests can check its proposed name, message and start folder.
  std::vector<ChromeCaptureSetup::ManifestSavePanel> panels;
  std::vector<std::string> clipboard;
  std::vector<fs::path> revealed;

  // configHome points into the temp folder, so folders the save panel creates stay inside the
  // test's scratch space.
  ChromeSetupForm make(ChromeSetupPlace place) {
    return ChromeSetupForm(place, ChromeSetupForm::Environment{
                                      .queue = queue,
                                      .defaults = defaults,
                                      .isListening = listening,
                                      .status = status,
                                      .hostPath = host,
                                      .extensionFolder = extensionFolder,
                                      .configHome = temp.path() / "config",
                                      .chooseLocation =
                                          [this](const ChromeCaptureSetup::ManifestSavePanel& panel) {
                                            // Records the request, then answers with whatever
                                            // chosen holds at call time.
                                            panels.push_back(panel);
                                            return chosen;
                                          },
                                      .copyText = [this](const std::string& text) { clipboard.push_back(text); },
                                      .reveal = [this](const fs::path& folder) { revealed.push_back(folder); },
                                  });
  }
};

TEST_F(ChromeSetupFormTest, InstallingNeedsAValidIdAndTheHostProgram) {
  struct Case {
    std::string id;
    bool host;
    bool enabled;
  };
  // Only a valid ID (after trimming) together with a host enables install. Empty, short,
  // out-of-range or split IDs stay disabled, and so does a good ID without a host.
  const Case cases[] = {
      {"", true, false},
      {"abc", true, false},
      {"  ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP \n", true, true},
      {"abcdefghijklmnopabcdefghijklmnoq", true, false},
      {"abcdefghijklmnop\nabcdefghijklmnop", true, false},
      {kId, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Set before make() so the form built next sees this case's host.
    host = c.host ? std::optional<fs::path>("/opt/brivanta/brivanta-native-host") : std::nullopt;
    auto form = make(ChromeSetupPlace::card);
    form.setExtensionID(c.id);
    EXPECT_EQ(form.installEnabled(), c.enabled);
    // copy() runs in every case to show it does nothing while install is disabled.
    form.copy();
    EXPECT_EQ(clipboard.empty(), !c.enabled) << "only a checked id reaches the command";
    // Cleared so the next case starts with an empty clipboard.
    clipboard.clear();
  }
}

TEST_F(ChromeSetupFormTest, SavingWritesTheManifestWhereTheUserChoseAndSaysSo) {
  struct Case {
    ChromeSetupPlace place;
    std::string feedback;
  };
  // The card adds a next step to the save message; the section names only the file.
  const Case cases[] = {
      {ChromeSetupPlace::card, "Saved com.brivanta.mac.native_host.json. Click Brivanta in Chrome on any dashboard."},
      {ChromeSetupPlace::section, "Saved com.brivanta.mac.native_host.json."},
  };
  // Chrome's config folder exists, which makes the panel open in Chrome's manifest folder.
  fs::create_directories(temp.path() / "config" / "google-chrome");
  // The panel's answer: save writes the manifest here, not in the start folder it proposed.
  chosen = temp.path() / "config" / "google-chrome" / "com.brivanta.mac.native_host.json";
  for (const auto& c : cases) {
    auto form = make(c.place);
    form.setExtensionID(" ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP ");
    form.save();
    EXPECT_EQ(form.feedback(), c.feedback);
    EXPECT_FALSE(form.feedbackIsError());
  }
  // Only the first request is inspected; both places ask with the same config home.
  ASSERT_FALSE(panels.empty());
  EXPECT_EQ(panels[0].proposedName, "com.brivanta.mac.native_host.json");
  const std::string config = (temp.path() / "config").string();
  EXPECT_EQ(panels[0].message, "Save in " + config + "/google-chrome/NativeMessagingHosts/ (Google Chrome) or " +
                                   config +
                                   "/chromium/NativeMessagingHosts/ (Chromium) so the browser can talk to "
                                   "Brivanta.");
  // Chrome's manifest folder, made for the panel since Chrome is installed.
  EXPECT_EQ(panels[0].startFolder, temp.path() / "config" / "google-chrome" / "NativeMessagingHosts");
  // The written file carries the trimmed, lowercased ID in its origin and the fixture's host path.
  const json::Value manifest = json::parse(readFile(*chosen));
  EXPECT_EQ(manifest.asObject().at("allowed_origins").asArray()[0].asString(),
            "chrome-extension://abcdefghijklmnopabcdefghijklmnop/");
  EXPECT_EQ(manifest.asObject().at("path").asString(), "/opt/brivanta/brivanta-native-host");
}

TEST_F(ChromeSetupFormTest, CancellingKeepsWhatWasShownAndFailuresAreErrors) {
  auto form = make(ChromeSetupPlace::card);
  form.setExtensionID(kId);
  form.copy();
  const auto copied = form.feedback();
  EXPECT_EQ(copied, "Copied install command to clipboard. Paste it into Terminal.");
  // A cancelled panel must leave the earlier copy feedback in place, not clear it or mark it as an
  // error.
  chosen.reset();
  form.save();
  EXPECT_EQ(form.feedback(), copied);
  EXPECT_FALSE(form.feedbackIsError());

  // A place under a plain file cannot be written.
  writeFileAtomically(temp.path() / "plain", "x");
  // The parent is a regular file, so the manifest cannot be created there and the failure becomes
  // error feedback.
  chosen = temp.path() / "plain" / "com.brivanta.mac.native_host.json";
  form.save();
  EXPECT_TRUE(form.feedbackIsError());
  // Only some text is required; its wording is not fixed by this test.
  EXPECT_FALSE(form.feedback().value_or("").empty());

  host.reset();
  auto noHost = make(ChromeSetupPlace::section);
  noHost.save();
  EXPECT_EQ(noHost.feedback(), "The bundled Chrome native host binary wasn't found beside Brivanta.");
  EXPECT_TRUE(noHost.feedbackIsError());
  // An invalid ID now takes the place of the host message.
  noHost.setExtensionID("nope");
  noHost.save();
  EXPECT_EQ(noHost.feedback(), "Enter a 32-character Chrome Extension ID (letters a–p).");
}

TEST_F(ChromeSetupFormTest, CopyingPutsTheWholeCommandWithTheCheckedId) {
  auto form = make(ChromeSetupPlace::section);
  form.setExtensionID("\tABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP\n");
  form.copy();
  // Exactly one copy, holding the command built from the normalized ID and the fixture's host.
  ASSERT_EQ(clipboard.size(), 1u);
  EXPECT_EQ(clipboard[0], ChromeCaptureSetup::terminalCommand(kId, *host));
  // The section's wording for copy feedback differs from the card's.
  EXPECT_EQ(form.feedback(), "Copied Terminal setup command.");
}

TEST_F(ChromeSetupFormTest, BothPlacesShareTheIdAndFollowTheListener) {
  auto card = make(ChromeSetupPlace::card);
  auto section = make(ChromeSetupPlace::section);
  // Set on the card and read through the section: both places share one stored ID.
  card.setExtensionID(kId);
  EXPECT_EQ(section.extensionID(), kId);

  // Before any status or listening value arrives, the card shows the starting text and the section
  // shows Inactive.
  EXPECT_EQ(card.statusLine(), "Chrome bridge is starting…");
  EXPECT_EQ(section.bridgeState(), "Inactive");
  // A status text set while not listening is shown unchanged.
  status.set("Chrome bridge unavailable: another copy of Brivanta is running");
  EXPECT_EQ(card.statusLine(), "Chrome bridge unavailable: another copy of Brivanta is running");
  // Once listening, the listening text replaces the status text even though the status is still
  // set.
  listening.set(true);
  EXPECT_EQ(card.statusLine(), "Chrome bridge is listening on this computer");
  EXPECT_EQ(section.bridgeState(), "Listening");
  EXPECT_EQ(card.saveTitle(), "Save Chrome host manifest…");
  EXPECT_EQ(section.copyTitle(), "Copy Terminal setup");
}

TEST_F(ChromeSetupFormTest, TheRevealButtonIsThereOnlyWithAnExtensionFolder) {
  auto without = make(ChromeSetupPlace::card);
  EXPECT_FALSE(without.revealVisible());
  // With no folder, reveal() must not call the hook.
  without.reveal();
  EXPECT_TRUE(revealed.empty());
  // Set before the second form is made so only that form sees a folder.
  extensionFolder = temp.path();
  auto with = make(ChromeSetupPlace::card);
  EXPECT_TRUE(with.revealVisible());
  with.reveal();
  EXPECT_EQ(revealed, std::vector<fs::path>{temp.path()});
}

TEST_F(ChromeSetupFormTest, TheStepsTellWhereTheExtensionComesFromAndNameEveryBrowsersFolder) {
  const std::string config = (temp.path() / "config").string();
  // The connect text is the same with or without a shipped extension folder, and it names both
  // browsers' manifest folders under the config home.
  const std::string connect = "Then paste its ID and save the host manifest in " + config +
                              "/google-chrome/NativeMessagingHosts/ (Google Chrome) or " + config +
                              "/chromium/NativeMessagingHosts/ (Chromium), or copy the Terminal command that writes "
                              "it.";
  struct Case {
    std::optional<fs::path> shipped;
    std::string extension;
  };
  const Case cases[] = {
      {std::nullopt,
       "Brivanta comes without a Chrome extension of its own: add your Brivanta capture extension in "
       "chrome://extensions. If you have its folder, turn on Developer mode, click Load unpacked, and pick it; "
       "otherwise install it the way your workspace provides."},
      {fs::path("/opt/brivanta/ChromeExtension"),
       "Open chrome://extensions, turn on Developer mode, click Load unpacked, and pick "
       "/opt/brivanta/ChromeExtension/."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    extensionFolder = c.shipped;
    for (ChromeSetupPlace place : {ChromeSetupPlace::card, ChromeSetupPlace::section}) {
      auto form = make(place);
      EXPECT_EQ(form.extensionText(), c.extension);
      EXPECT_EQ(form.connectText(), connect);
      // The section footer joins the two texts with one space.
      EXPECT_EQ(form.sectionFooter(), c.extension + " " + connect);
    }
  }
}

// The save panel always starts in a folder a browser reads: an existing
// manifest folder first, else one made for an installed browser, else
// Chrome's, which it reads once it runs.
TEST(ManifestSaveStartFolderTest, StartsWhereABrowserReadsManifests) {
  {
    // In an empty config, Chrome's manifest folder is chosen and created.
    test::TempDir config;
    EXPECT_EQ(ChromeCaptureSetup::manifestSaveStartFolder(config.path()),
              config.path() / "google-chrome" / "NativeMessagingHosts");
    EXPECT_TRUE(fs::is_directory(config.path() / "google-chrome" / "NativeMessagingHosts"));
  }
  {
    test::TempDir config;
    // With only Chromium installed, its manifest folder is made and Chrome's folder stays
    // uncreated.
    fs::create_directories(config.path() / "chromium");
    EXPECT_EQ(ChromeCaptureSetup::manifestSaveStartFolder(config.path()),
              config.path() / "chromium" / "NativeMessagingHosts");
    EXPECT_TRUE(fs::is_directory(config.path() / "chromium" / "NativeMessagingHosts"));
    EXPECT_FALSE(fs::exists(config.path() / "google-chrome"));
  }
  test::TempDir config;
  // An existing manifest folder is preferred, even Chromium's.
  fs::create_directories(config.path() / "chromium" / "NativeMessagingHosts");
  EXPECT_EQ(ChromeCaptureSetup::manifestSaveStartFolder(config.path()),
            config.path() / "chromium" / "NativeMessagingHosts");
  // Once both manifest folders exist, Chrome's is chosen.
  fs::create_directories(config.path() / "google-chrome" / "NativeMessagingHosts");
  EXPECT_EQ(ChromeCaptureSetup::manifestSaveStartFolder(config.path()),
            config.path() / "google-chrome" / "NativeMessagingHosts");
}

}  // namespace
}  // namespace bv
