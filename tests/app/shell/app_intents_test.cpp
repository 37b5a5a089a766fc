/*
 * Runs the desktop-facing intents through an AppIntentBridge built over the fixture's model and
 * runner. It checks the sentence each intent returns and the fixture counters (pauses, resumes,
 * presents) that show it acted. It also checks the fixed shortcut list, the desktop file's action
 * section built from the same names, and the command line a desktop action runs. The last group
 * registers the intents as GApplication actions with installAppIntents and activates them the way
 * the desktop does. A bridge built with no arguments stands for a missing model and runner, and it
 * must change nothing.
 */
#include "app/model/intents/app_intents.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/model/app/app_model_fixture.h"
#include "app/shell/application_intents.h"
#include "support/temp_dir.h"

namespace bv::test {
namespace {

class AppIntentsTest : public AppModelTest {
 protected:
  // Built from the fixture's model and runner, so any pause or present it causes shows up in the
  // fixture's fake counters.
  AppIntentBridge bridge{model, runner};
};

TEST_F(AppIntentsTest, TogglePausesOrResumesAPairedMacAndSaysSo) {
  // Pairing is what lets the toggle act. With paired false, the same call returns the not-paired
  // sentence and leaves the counters at zero.
  runner->paired = true;
  EXPECT_EQ(performToggleMacRunner(bridge, true), "Brivanta paused on this computer.");
  EXPECT_EQ(runner->pauses, 1);
  EXPECT_TRUE(model->runnerPaused.get());
  // The same value twice leaves the runner in that state.
  EXPECT_EQ(performToggleMacRunner(bridge, true), "Brivanta paused on this computer.");
  EXPECT_TRUE(model->runnerPaused.get());

  // Resuming is counted apart from pausing, and it clears the model's runnerPaused flag again.
  EXPECT_EQ(performToggleMacRunner(bridge, false), "Brivanta resumed on this computer.");
  EXPECT_EQ(runner->resumes, 1);
  EXPECT_FALSE(model->runnerPaused.get());
}

TEST_F(AppIntentsTest, WithoutPairingOrModelTheToggleChangesNothing) {
  runner->paired = false;
  EXPECT_EQ(performToggleMacRunner(bridge, true), "This computer is not paired with Brivanta.");
  // A default-constructed bridge has no model or runner, and it answers with the same not-paired
  // sentence rather than failing.
  EXPECT_EQ(performToggleMacRunner(AppIntentBridge{}, true), "This computer is not paired with Brivanta.");
  EXPECT_EQ(runner->pauses, 0);
  EXPECT_FALSE(model->runnerPaused.get());

  // With no model behind the bridge, opening presents nothing; the window counter moves only once
  // the real bridge is used.
  performOpenBrivanta(AppIntentBridge{});
  EXPECT_EQ(window->presents, 0);
  performOpenBrivanta(bridge);
  EXPECT_EQ(window->presents, 1);
}

TEST(AppShortcutsTest, ThreeShortcutsTheCaptureOneWithTwoPhrases) {
  // Order matters: the capture shortcut is the only one with two phrases, and each entry pairs an
  // intent name with the action name the desktop file uses.
  EXPECT_EQ(appShortcuts(),
            (std::vector<AppShortcut>{
                {"OpenBrivantaIntent", "open-brivanta", {"Open Brivanta"}, "Open Brivanta", "app.window"},
                {"CaptureScreenMetricsIntent",
                 "capture-screen-metrics",
                 {"Capture metrics in Brivanta", "Capture screen in Brivanta"},
                 "Capture Screen Metrics",
                 "camera.viewfinder"},
                {"QuickCaptureIntent", "quick-capture", {"Quick capture in Brivanta"}, "Quick Capture", "sparkles"},
            }));
  // The same three action names, in the same order, become an Actions= list and then one [Desktop
  // Action] group each, with the given program name in Exec and desktop icon names rather than the
  // shortcut symbols.
  EXPECT_EQ(desktopFileActions("brivanta"),
            "Actions=open-brivanta;capture-screen-metrics;quick-capture;\n"
            "\n[Desktop Action open-brivanta]\nName=Open Brivanta\nIcon=focus-windows-symbolic\n"
            "Exec=brivanta --action=open-brivanta\n"
            "\n[Desktop Action capture-screen-metrics]\nName=Capture Screen Metrics\nIcon=camera-photo-symbolic\n"
            "Exec=brivanta --action=capture-screen-metrics\n"
            "\n[Desktop Action quick-capture]\nName=Quick Capture\nIcon=starred-symbolic\n"
            "Exec=brivanta --action=quick-capture\n");
}

// The command a desktop shortcut runs: the short name where the search path
// finds this very program under it, else the program's own path, quoted for
// a shell where it needs it.
TEST(ActionCommandLine, NamesTheProgramAsTheSearchPathFindsIt) {
  TempDir dir;
  const auto bin = dir.path() / "bin";
  const auto other = dir.path() / "other";
  const auto spaced = dir.path() / "it's here";
  for (const auto& folder : {bin, other, spaced}) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "brivanta") << "#!/bin/sh\n";
  }
  // The search path starts with a missing folder and an empty entry, so the lookup must skip both.
  // bin comes before other, so the short name finds this very program.
  const std::string path = (dir.path() / "none").string() + "::" + bin.string() + ":" + other.string();
  EXPECT_EQ(actionCommandLine(bin / "brivanta", path, "quick-capture"), "brivanta --action=quick-capture");
  // With other first, the short name would start a different file, so the full path is written
  // instead.
  EXPECT_EQ(actionCommandLine(bin / "brivanta", other.string() + ":" + bin.string(), "quick-capture"),
            (bin / "brivanta").string() + " --action=quick-capture")
      << "another brivanta comes first on the search path";
  // The folder has a space and an apostrophe, so the path is single-quoted, and the apostrophe is
  // written as '\'' (close the quote, escaped quote, reopen).
  EXPECT_EQ(actionCommandLine(spaced / "brivanta", path, "quick-capture"),
            "'" + dir.path().string() + "/it'\\''s here/brivanta' --action=quick-capture");
  // An empty program path falls back to the short name.
  EXPECT_EQ(actionCommandLine({}, path, "quick-capture"), "brivanta --action=quick-capture");
}

// The intents as application actions: activated the way the desktop and
// "--action=" reach them.
class ApplicationIntentsTest : public AppIntentsTest {
 protected:
  // The one application object created below is shared by every install in a test and released
  // here.
  ~ApplicationIntentsTest() override { g_object_unref(application); }

  // Asserts the action exists, so a missing one fails with its name instead of dereferencing null.
  // GIO consumes a floating parameter, so callers pass new variants directly.
  void activate(const char* name, GVariant* parameter = nullptr) {
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(application), name);
    ASSERT_NE(action, nullptr) << name;
    g_action_activate(action, parameter);
  }

  // NON_UNIQUE and never registered or run, so the actions are activated in-process with no
  // single-instance check.
  GApplication* application = g_application_new("com.brivanta.mac.intents-test", G_APPLICATION_NON_UNIQUE);
  // Sentences the showDialog hook received, in order.
  std::vector<std::string> dialogs;
};

TEST_F(ApplicationIntentsTest, ActionsRunTheIntentsAndTheToggleTakesABoolean) {
  int quickCaptures = 0;
  // Only quick-capture is supplied as a feature action, which is why the capture intent is absent
  // below.
  installAppIntents(application, {.bridge = &bridge,
                                  .showDialog = [this](const std::string& text) { dialogs.push_back(text); },
                                  .actions = {{.name = "quick-capture", .run = [&] { ++quickCaptures; }}}});
  EXPECT_TRUE(g_action_map_lookup_action(G_ACTION_MAP(application), "open-brivanta"));
  // Without a feature's action the capture intent is not offered.
  EXPECT_FALSE(g_action_map_lookup_action(G_ACTION_MAP(application), "capture-screen-metrics"));
  // The toggle is registered with a boolean parameter: true pauses, false resumes.
  GAction* toggle = g_action_map_lookup_action(G_ACTION_MAP(application), "toggle-mac-runner");
  ASSERT_TRUE(toggle);
  EXPECT_TRUE(g_variant_type_equal(g_action_get_parameter_type(toggle), G_VARIANT_TYPE_BOOLEAN));

  runner->paired = true;
  // Through an action, the toggle's sentence goes to showDialog instead of being returned.
  activate("toggle-mac-runner", g_variant_new_boolean(TRUE));
  activate("open-brivanta");
  activate("quick-capture");
  // Only the toggle spoke; opening and quick capture add no dialog.
  EXPECT_EQ(dialogs, std::vector<std::string>{"Brivanta paused on this computer."});
  EXPECT_EQ(runner->pauses, 1);
  EXPECT_EQ(window->presents, 1);
  EXPECT_EQ(quickCaptures, 1);
}

TEST_F(ApplicationIntentsTest, TheQuickCaptureTextActionTakesAStringAndAnswers) {
  std::vector<std::string> texts;
  // A feature action given answerText instead of run becomes a string-parameter action, and its
  // returned text is shown through the dialog hook.
  installAppIntents(application,
                    {.bridge = &bridge,
                     .showDialog = [this](const std::string& text) { dialogs.push_back(text); },
                     .actions = {{.name = "quick-capture-text", .answerText = [&](const std::string& text) {
                                    texts.push_back(text);
                                    return std::string("Saved to Brivanta Quick Capture.");
                                  }}}});
  GAction* action = g_action_map_lookup_action(G_ACTION_MAP(application), "quick-capture-text");
  ASSERT_TRUE(action);
  EXPECT_TRUE(g_variant_type_equal(g_action_get_parameter_type(action), G_VARIANT_TYPE_STRING));
  // Text with an ampersand reaches the handler unchanged.
  activate("quick-capture-text", g_variant_new_string("Call Ana & Bo"));
  EXPECT_EQ(texts, std::vector<std::string>{"Call Ana & Bo"});
  EXPECT_EQ(dialogs, std::vector<std::string>{"Saved to Brivanta Quick Capture."});
}

}  // namespace
}  // namespace bv::test
