#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/app/app_phase.h"
#include "runner/runner_controlling.h"
#include "runner/runner_status.h"
#include "theme/brand_looks.h"

namespace bv {

// The setup guide's steps; any other number shows the last one.
enum class WizardStep { intro = 0, choose = 1, progress = 2, chrome = 3, done = 4 };
inline constexpr std::string_view kWizardTitles[] = {"Welcome", "This computer", "Set up", "Chrome", "Ready"};
inline constexpr int kWizardStepCount = 5;
WizardStep wizardStep(int step);

// What the guide reads of the app model and the runner controller.
struct WizardFacts {
  PairingPhase pairing;
  // The app model's published workspace (not the one in the web view's address).
  std::optional<std::string> workspaceSlug;
  bool isPaired = false;
  std::optional<std::string> pairedWorkspaceSlug;
  RunnerStatus status = RunnerStatus::stopped;
  std::string statusText;
  // A locked keyring may hold this computer's pairing: it is unlocked
  // before anything is paired.
  KeyringState keyring = KeyringState::available;
  bool operator==(const WizardFacts&) const = default;
};

bool isPairingBusy(const PairingPhase& pairing);
// This computer is paired with the workspace the app shows.
bool pairedHere(const WizardFacts& facts);
bool setupComplete(const WizardFacts& facts);
StepRowState checkInState(const WizardFacts& facts);
// A locked keyring (or one being unlocked) keeps the saved pairing out of
// reach: the guide offers to unlock it instead of pairing.
bool keyringInTheWay(const WizardFacts& facts);

// What a button does; the wizard model carries it out.
enum class WizardAction {
  toIntro,
  toChoose,
  toProgress,
  toChrome,
  toDone,
  // Marks the guide done and hands over to the workspace, once.
  finish,
  // Pairs with the current workspace, when there is one.
  pair,
  // The progress step, then pairing.
  useThisMac,
  // Ends the browser approval under way.
  cancelApproval,
  // Asks for the keyring again.
  unlockKeyring,
};

struct WizardButton {
  std::string label;
  // The brand's primary style; else the quiet one.
  bool primary = false;
  bool busy = false;
  bool enabled = true;
  WizardAction action = WizardAction::finish;
  bool operator==(const WizardButton&) const = default;
};

// The guide's state that its buttons change.
struct WizardFlags {
  bool openingWorkspace = false;
  // The runner has stayed "connecting" for a while after pairing.
  bool slow = false;
  bool operator==(const WizardFlags&) const = default;
};

struct WizardGuide {
  std::string_view symbol;
  std::string_view title;
  std::string_view text;
};
inline constexpr WizardGuide kWizardGuides[] = {
    {"laptopcomputer", "Work runs on this computer first",
     "After pairing, eligible work defaults to this computer, even when you start it from the web or your phone. The "
     "model still runs through Brivanta's cloud."},
    {"rectangle.and.hand.point.up.left", "Use this tab",
     "Bring numbers from a signed-in dashboard in Chrome into your weekly review — you approve every field first."},
    {"icloud.and.arrow.up", "Continue in cloud",
     "Switch an eligible chat to the cloud from its menu. The choice applies to that chat."},
};

struct WizardScope {
  std::string_view title;
  std::vector<std::string_view> items;
  bool positive = false;
};
std::vector<WizardScope> wizardScopes();

struct WizardTip {
  std::string_view symbol;
  std::string_view text;
  bool operator==(const WizardTip&) const = default;
};

struct IntroStep {
  static constexpr std::string_view title = "Welcome to Brivanta";
  static constexpr std::string_view subtitle =
      "Your plan, tasks and chats are here. This guide helps you set up the desktop features.";
  WizardButton getStarted;
  WizardButton skip;
};
IntroStep introStep(const WizardFlags& flags);

struct ChooseStep {
  static constexpr std::string_view title = "Run your co-brivant on this computer?";
  std::string line;
  WizardButton main;
  // Side by side under the main button.
  std::vector<WizardButton> row;
};
ChooseStep chooseStep(const WizardFacts& facts, const WizardFlags& flags);

struct ProgressRow {
  std::string title;
  StepRowState state = StepRowState::pending;
  std::optional<std::string> detail;
  bool operator==(const ProgressRow&) const = default;
};

struct ProgressStep {
  bool breathing = false;
  std::string title;
  std::vector<ProgressRow> rows;
  // In the rust colour: the pairing's failure or the runner's status.
  std::optional<std::string> failure;
  // In the secondary colour: what is no failure, such as the user's own
  // cancel of the browser approval.
  std::optional<std::string> note;
  // A spinner and this line.
  std::optional<std::string> busyLine;
  // One under the other, then the row side by side.
  std::vector<WizardButton> buttons;
  std::vector<WizardButton> row;
};
ProgressStep progressStep(const WizardFacts& facts, const WizardFlags& flags);

struct ChromeStep {
  static constexpr std::string_view title = "Bring numbers in from Chrome";
  static constexpr std::string_view text =
      "Optional. Add the Brivanta extension to use “Use this tab” on Stripe, PostHog, Plausible, GA4, Vercel, or any "
      "dashboard.";
  WizardButton next;
};
ChromeStep chromeStep();

struct DoneStep {
  static constexpr std::string_view title = "You're all set";
  std::vector<WizardTip> tips;
  WizardButton open;
};
DoneStep doneStep(const WizardFacts& facts, const WizardFlags& flags);

}  // namespace bv
