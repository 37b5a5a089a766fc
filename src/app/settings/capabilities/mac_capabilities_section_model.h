#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/concurrency/background_work.h"
#include "core/concurrency/main_queue.h"
#include "core/concurrency/observable.h"
#include "core/concurrency/run_then_deliver.h"
#include "core/concurrency/subscription.h"
#include "core/settings/defaults.h"
#include "localtools/desktop/mac_capability_store.h"
#include "localtools/desktop/mac_event_storing.h"
#include "localtools/desktop/mac_shortcuts_running.h"
#include "localtools/mac_capability.h"

namespace bv {

// One capability's switch: its title, what it allows, and its state.
struct MacCapabilitySwitch {
  MacCapability capability = MacCapability::spotlight;
  std::string title = {};
  std::string description = {};
  bool on = false;
  bool operator==(const MacCapabilitySwitch&) const = default;
};

// One allowed shortcut: `name` is what the store keeps, `shown` what the
// row says (format characters made visible).
struct AllowedShortcutRow {
  std::string name = {};
  std::string shown = {};
  std::string removeAccessibleLabel = {};
  bool operator==(const AllowedShortcutRow&) const = default;
};

struct ShortcutsAllowlistContent {
  std::optional<std::string> emptyText = {};
  std::vector<AllowedShortcutRow> rows = {};
  std::string newName = {};
  // "Allow": off while the typed name, without spaces and tabs, is empty.
  bool allowEnabled = false;
  // Before a listing found names: the button that lists them.
  struct ChooseButton {
    std::string title = {};
    bool enabled = true;
    bool operator==(const ChooseButton&) const = default;
  };
  std::optional<ChooseButton> chooseButton = {};
  // After a listing found names: the menu of those not allowed yet.
  std::optional<std::vector<std::string>> menu = {};
  std::optional<std::string> errorText = {};
  bool operator==(const ShortcutsAllowlistContent&) const = default;
};

struct SharedCalendarSwitch {
  std::string id = {};
  std::string title = {};
  bool on = false;
  bool operator==(const SharedCalendarSwitch&) const = default;
};

struct SharedCalendarsContent {
  MacPermission permission = MacPermission::notDetermined;
  // Granted: the calendars, or the text that there are none.
  std::optional<std::string> emptyText = {};
  std::vector<SharedCalendarSwitch> calendars = {};
  // Not asked yet: the button that asks.
  std::optional<std::string> accessButton = {};
  bool accessButtonEnabled = true;
  // Refused: why no list is shown.
  std::optional<std::string> accessOffText = {};
  bool operator==(const SharedCalendarsContent&) const = default;
};

struct MacCapabilitiesContent {
  std::vector<MacCapabilitySwitch> switches = {};
  // Shown while the matching capability is on.
  std::optional<ShortcutsAllowlistContent> shortcuts = {};
  std::optional<SharedCalendarsContent> calendars = {};
  bool operator==(const MacCapabilitiesContent&) const = default;
};

// The Mac capability switches and, below them, the allowed shortcuts (while
// Shortcuts is on) and the shared calendars (while Calendar is on). All
// settings live in the capability store; the subsections keep only what they
// show, and start afresh each time they appear again. The shortcut listing
// and every calendar-service call run off the main thread. Main thread.
class MacCapabilitiesSectionModel : public std::enable_shared_from_this<MacCapabilitiesSectionModel> {
 public:
  static constexpr std::string_view kHeader = "Mac capabilities";
  static constexpr std::string_view kFooter =
      "What your co-brivant may use on this computer during a chat. Results are redacted on this computer before "
      "they are sent.";
  static constexpr std::string_view kShortcutsHeader = "Allowed shortcuts";
  static constexpr std::string_view kShortcutsFooter = "Names must match exactly. You still approve every run.";
  static constexpr std::string_view kNoShortcutsAllowed = "No shortcuts are allowed yet.";
  static constexpr std::string_view kShortcutPlaceholder = "Shortcut name";
  static constexpr std::string_view kAllow = "Allow";
  static constexpr std::string_view kChooseShortcuts = "Choose from my shortcuts";
  static constexpr std::string_view kLoading = "Loading…";
  static constexpr std::string_view kShortcutsMenu = "Allow one of my shortcuts";
  static constexpr std::string_view kNoShortcutsFound = "No shortcuts were found on this computer.";
  static constexpr std::string_view kRefusedName =
      "That name can't be allowed. Names can't start with “-”, and the list holds 100.";
  static constexpr std::string_view kRefusedLongName = "That name can't be allowed. Names hold at most 200 characters.";
  static constexpr std::string_view kRefusedControlCharacter =
      "That name can't be allowed. Names can't contain control or text-direction characters.";
  static constexpr std::string_view kCalendarsHeader = "Shared calendars";
  static constexpr std::string_view kCalendarsFooter =
      "Only the calendars you switch on are read. Guests are counted, never listed.";
  static constexpr std::string_view kNoCalendars = "No calendars were found on this computer.";
  static constexpr std::string_view kAllowCalendarAccess = "Allow calendar access…";

  // The installed shortcuts' valid names (blocking, any thread but the main
  // one); throws with the text to show.
  using ListShortcuts = std::function<MacShortcutListing(std::stop_token)>;

  struct Parts {
    std::shared_ptr<MacCapabilityStore> store;
    MainQueue& queue;
    BackgroundWork& background;
    ListShortcuts listShortcuts;
    std::shared_ptr<MacEventStoring> events;
    // Where the shortcuts are: the programs in this folder.
    std::filesystem::path shortcutsFolder;
  };

  static std::shared_ptr<MacCapabilitiesSectionModel> create(Parts parts);
  MacCapabilitiesSectionModel(const MacCapabilitiesSectionModel&) = delete;
  MacCapabilitiesSectionModel& operator=(const MacCapabilitiesSectionModel&) = delete;

  const MacCapabilitiesContent& content() const { return content_; }
  // The content after each change, delivered on the main queue.
  Observable<MacCapabilitiesContent>& contentChanges() { return contentChanges_; }

  void setEnabled(MacCapability capability, bool on);

  // Allowed shortcuts.
  void setNewShortcutName(std::string text);
  // The typed name, from the field or the button; a refused name stays typed.
  void allowTypedShortcut();
  // A name from the menu of installed shortcuts.
  void allowShortcut(const std::string& name);
  void disallowShortcut(const std::string& name);
  void loadInstalledShortcuts();

  // Shared calendars: asks the calendar service again (when the section
  // appears and each time the app becomes active).
  void refreshCalendars();
  void requestCalendarAccess();
  void setCalendarShared(const std::string& id, bool shared);

 private:
  struct ShortcutsState {
    std::string newName;
    std::vector<std::string> installed;
    bool loading = false;
    std::optional<std::string> errorText;
  };
  struct CalendarsState {
    MacPermission permission = MacPermission::notDetermined;
    std::vector<MacCalendarInfo> calendars;
    bool requesting = false;
  };

  // What a refresh read from the calendar service.
  struct CalendarsRead {
    MacPermission permission = MacPermission::denied;
    std::vector<MacCalendarInfo> calendars;
  };

  explicit MacCapabilitiesSectionModel(Parts parts);
  void start();
  OffMainThread offMain() const;
  // Reads the store, opens or drops the subsections, and rebuilds the content.
  void update();
  // Opens or drops the subsections as their switches stand; true when the
  // calendars opened.
  bool openOrCloseSubsections();
  static ShortcutsAllowlistContent shortcutsContent(const ShortcutsState& shortcuts, const MacCapabilityStore& store);
  static SharedCalendarsContent calendarsContent(const CalendarsState& calendars, const MacCapabilityStore& store);
  bool add(const std::string& name);
  // The newest refresh's answer.
  void calendarsRefreshed(CalendarsRead read);

  Parts parts_;
  std::optional<ShortcutsState> shortcuts_;
  std::optional<CalendarsState> calendars_;
  // The replies of each subsection's work; closing it drops them.
  LatestOnly shortcutsListing_;
  LatestOnly calendarsReads_;
  LatestOnly calendarAccess_;
  MacCapabilitiesContent content_;
  Observable<MacCapabilitiesContent> contentChanges_;
  std::vector<Defaults::Observation> observations_;
};

}  // namespace bv
