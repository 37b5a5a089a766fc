#pragma once

#include <string_view>

// The settings window's own words.
namespace bv::settings_text {

inline constexpr std::string_view kWindowTitle = "Settings";

inline constexpr std::string_view kThisMac = "This computer";
inline constexpr std::string_view kThisMacFooter =
    "Keeping this computer awake only prevents idle sleep while Brivanta is running — the display can still sleep, "
    "closing the lid can still put this computer to sleep, and “Always” releases on battery at 20% or below. It "
    "requires the app to keep running; use Start at login below.";
inline constexpr std::string_view kStatus = "Status";
inline constexpr std::string_view kSwitchWorkspace = "Switch workspace…";
inline constexpr std::string_view kUnpairThisMac = "Unpair this computer";
inline constexpr std::string_view kPauseThisMac = "Pause this computer";
inline constexpr std::string_view kKeepThisMacAwake = "Keep this computer awake";
inline constexpr std::string_view kStartAtLogin = "Start at login";
inline constexpr std::string_view kServer = "Server";

inline constexpr std::string_view kQuickCapture = "Quick Capture";
// With the key in parentheses where one is known.
inline constexpr std::string_view kQuickCaptureShortcut = "Global Quick Capture shortcut";
inline constexpr std::string_view kQuickCaptureShortcutPrefix = "Global Quick Capture shortcut (";
inline constexpr std::string_view kOpenQuickCaptureNow = "Open Quick Capture now…";
// Where the app cannot bind the shortcut itself, a shortcut of the desktop's
// own runs the app's action.
inline constexpr std::string_view kDesktopShortcutIntro =
    "Add a keyboard shortcut in your desktop’s settings that runs:";
inline constexpr std::string_view kCopyCommand = "Copy command";
inline constexpr std::string_view kCustomShortcutPlaces =
    "GNOME: Settings › Keyboard › Keyboard Shortcuts › Custom Shortcuts. KDE: System Settings › Shortcuts › Custom "
    "Shortcuts. sway or Hyprland: a bindsym or bind line in the config.";

inline constexpr std::string_view kPrivacy = "Privacy";
inline constexpr std::string_view kRequirePassword = "Require your password to confirm captures";

inline constexpr std::string_view kCalendar = "Calendar";
inline constexpr std::string_view kCalendarFooter = "Adds only the deadlines you choose, one run at a time.";

inline constexpr std::string_view kAppearance = "Appearance";
inline constexpr std::string_view kTheme = "Theme";
// Why the theme can't be chosen now: the workspace's page sets it.
inline constexpr std::string_view kThemeSignedOut = "Your workspace sets the theme. Sign in to choose it.";
inline constexpr std::string_view kThemeNoWorkspacePage =
    "Your workspace sets the theme. Choose it once the workspace is open.";
inline constexpr std::string_view kMode = "Mode";

inline constexpr std::string_view kAppIcon = "App icon";
inline constexpr std::string_view kAppIconFooter = "Shown on Brivanta’s windows, in the launcher and in the dock.";

inline constexpr std::string_view kOpenMacSetupGuide = "Open setup guide";
inline constexpr std::string_view kOpenInBrowser = "Open in Browser";
inline constexpr std::string_view kSignOut = "Sign out";

// The questions asked before this computer's device key and tokens are deleted.
inline constexpr std::string_view kUnpairTitle = "Unpair this computer?";
inline constexpr std::string_view kUnpairMessage =
    "Brivanta deletes this computer’s device key and tokens, and runs stop coming to this computer until you pair it "
    "again. "
    "You stay signed in to the workspace.";
inline constexpr std::string_view kUnpairConfirm = "Unpair";
inline constexpr std::string_view kSwitchTitle = "Switch workspace?";
// "Switch workspace?": the workspace left and the one paired next, each by
// the name the user knows it by ("“Acme”"); one this computer never paired
// with has no name the app knows, and is the one on screen.
inline constexpr std::string_view kSwitchLeaves = "Brivanta unpairs this computer from ";
inline constexpr std::string_view kSwitchLeftUnknown = "its workspace";
inline constexpr std::string_view kSwitchDeletes =
    " and deletes its device key and tokens, then asks in the browser to pair it with ";
inline constexpr std::string_view kSwitchNamedTarget = ", the workspace on screen.";
inline constexpr std::string_view kSwitchUnnamedTarget =
    "the workspace on screen, which this computer hasn’t been paired with before.";
inline constexpr std::string_view kSwitchConfirm = "Unpair and pair again";
inline constexpr std::string_view kCancel = "Cancel";

}  // namespace bv::settings_text
