#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/records/device_power_state.h"
#include "app/model/app/shell_theme.h"
#include "app/model/app/still_listed_notice.h"

namespace bv {

// One control: whether it is there and whether it takes input.
struct SettingsControl {
  bool visible = false;
  bool enabled = false;
  bool operator==(const SettingsControl&) const = default;
};

// A question the window asks before it acts.
struct SettingsConfirmation {
  enum class Kind { unpair, switchWorkspace };
  Kind kind = Kind::unpair;
  std::string title;
  std::string message;
  std::string confirmTitle;
  bool operator==(const SettingsConfirmation&) const = default;
};

// A theme option: its name and the colour of its dot (none: the desktop's
// accent).
struct SettingsThemeOption {
  ThemePaletteID palette = ThemePaletteID::defaultPalette;
  std::string name;
  std::optional<std::string> dotHex;
  bool operator==(const SettingsThemeOption&) const = default;
};

// Everything the settings form shows, computed afresh from the objects that
// own the settings. Texts that may be absent are none rather than empty.
struct ThisMacSettingsContent {
  // This computer.
  std::string statusText;
  SettingsControl pairThisMac;
  // "Cancel", and the line that says what is awaited, while the browser
  // step of pairing waits.
  SettingsControl cancelPairing;
  // What is awaited, or that the user cancelled the wait: news, never a
  // failure.
  std::optional<std::string> pairingWaitLine;
  // "Unlock…", while a locked keyring keeps the pairing or a sign-out waiting.
  SettingsControl unlockKeyring;
  std::optional<std::string> pairingError;
  SettingsControl switchWorkspace;
  SettingsControl unpair;
  std::optional<std::string> unpairFailure;
  // Beside that sentence, while a sign-out (or unpairing) could not finish:
  // "Sign out" (or "Unpair") again.
  SettingsControl retrySignOut;
  std::string retrySignOutTitle;
  // While a workspace still lists a device of this computer: why, and the
  // button to its Devices page.
  std::optional<StillListedNotice> stillListed;
  bool paused = false;
  SettingsControl pause;
  // Why the switch is off, where it is not simply that this computer is not paired.
  std::optional<std::string> pauseUnavailableReason;
  KeepAwakeMode keepAwakeMode = KeepAwakeMode::off;
  SettingsControl keepAwake;
  std::optional<std::string> keepAwakeStatusLine;
  bool startAtLogin = false;
  SettingsControl startAtLoginSwitch;
  std::optional<std::string> startAtLoginError;
  std::string serverOrigin;

  // Quick Capture.
  std::string hotKeyTitle;
  bool hotKeyOn = false;
  // Hidden where no global shortcut can work.
  SettingsControl hotKeySwitch;
  std::optional<std::string> hotKeyProblem;
  // That problem is the way things are in this session (no global shortcut
  // works here), told with what to do instead: guidance, not a failure.
  bool hotKeyProblemIsGuidance = false;
  // Where the app cannot bind the shortcut: the command a shortcut of the
  // desktop's own runs instead.
  std::optional<std::string> hotKeyCommand;

  // Privacy.
  bool requireDeviceAuth = false;
  SettingsControl requireDeviceAuthSwitch;
  std::optional<std::string> requireDeviceAuthUnavailable;

  // Appearance.
  std::vector<SettingsThemeOption> themes;
  ThemePaletteID theme = ThemePaletteID::defaultPalette;
  // The workspace's page applies a theme chosen: without it the picker
  // takes no choice and says why.
  SettingsControl themePicker;
  std::optional<std::string> themeUnavailable;
  ThemeModePreference mode = ThemeModePreference::system;

  // The last section.
  SettingsControl openMacSetupGuide;
  SettingsControl signOut;

  std::optional<SettingsConfirmation> confirmation;

  bool operator==(const ThisMacSettingsContent&) const = default;
};

}  // namespace bv
