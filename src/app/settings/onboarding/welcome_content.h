#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bv {

// The signed-out screen's fixed texts.
struct WelcomeTexts {
  static constexpr std::string_view wordmark = "BRIVANTA";
  static constexpr std::string_view title = "Your co-brivant,\nnow on your computer.";
  static constexpr std::string_view subtitle =
      "Open the workspace you already use on the web and set up this computer for supported co-brivant work.";
  static constexpr std::string_view footer = "Sign in securely in your browser.";
  static constexpr std::string_view cancel = "Cancel";
};

// One column of the feature row: a symbol name, a title and a line.
struct WelcomeFeature {
  std::string_view symbol;
  std::string_view title;
  std::string_view text;
};

inline constexpr WelcomeFeature kWelcomeFeatures[] = {
    {"macbook.and.iphone", "One workspace", "Desktop, web and phone show the same runs and chats."},
    {"lock.shield", "Private by default", "You choose which dashboard fields to share."},
    {"icloud.and.arrow.up", "Take a chat with you", "Switch an eligible chat to the cloud when you step away."},
};

// While a sign-out waits for the locked keyring, the welcome screen offers
// to unlock it instead of a sign-in, which the sign-out would end.
enum class WelcomeKeyring { open, locked, unlocking };

inline constexpr std::string_view kWelcomeUnlockHint =
    "Your keyring is locked, so this computer’s key and session couldn't be removed yet. Unlock it to finish signing "
    "out, then sign in.";
inline constexpr std::string_view kWelcomeUnlockingHint = "Waiting for your keyring to be unlocked…";

// What the welcome screen shows for the app model's browser sign-in state,
// the welcome phase's notice and a sign-out waiting for the keyring.
struct WelcomeContent {
  std::string buttonLabel;
  // The "arrow.up.right" symbol after the label.
  bool buttonArrow = false;
  bool buttonBusy = false;
  // Also whether Return presses it.
  bool buttonEnabled = true;
  std::string buttonAccessibleLabel;
  std::string hint;
  bool showCancel = false;
  // Shown in its capsule only when present; an empty notice counts as none.
  std::optional<std::string> notice;
  bool operator==(const WelcomeContent&) const = default;
};

WelcomeContent welcomeContent(bool awaitingBrowser, const std::optional<std::string>& notice,
                              WelcomeKeyring keyring = WelcomeKeyring::open);

}  // namespace bv
