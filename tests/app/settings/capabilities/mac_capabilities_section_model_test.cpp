/*
 * Tests MacCapabilitiesSectionModel against a real MacCapabilityStore on a temporary defaults
 * file, with a manual main queue, manual background work, a fake calendar service and a
 * shortcut-listing lambda. open() creates the model and settles its work, and tests read the
 * result through shown(). The section shows one switch per capability and adds shortcut and
 * calendar subsections only while those switches are on. Changes made on the store elsewhere reach
 * the content only after the queue drains, while the model's own setters update it at once.
 */
#include "app/settings/capabilities/mac_capabilities_section_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/model/app_fakes.h"
#include "localtools/desktop/mac_capability_error.h"
#include "support/manual_main_queue.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

// The calendar service as the section asks it.
class FakeEvents final : public MacEventStoring {
 public:
  MacPermission state = MacPermission::notDetermined;
  // What a request for access turns the state into.
  MacPermission afterRequest = MacPermission::granted;
  std::vector<MacCalendarInfo> calendars;
  int requests = 0;
  // Makes permission() throw, which the section shows as access being off, as the "service not
  // answering" case expects.
  bool failing = false;

  MacPermission permission(MacEventEntity) override {
    if (failing) throw std::runtime_error("The calendar service is not running.");
    return state;
  }
  // Each request is counted and sets the state to afterRequest; it reports success only when that
  // state is granted.
  bool requestAccess(MacEventEntity, std::stop_token) override {
    ++requests;
    state = afterRequest;
    return state == MacPermission::granted;
  }
  std::vector<MacCalendarInfo> eventCalendars() override { return calendars; }
  std::vector<MacEventRecord> events(Date, Date, const std::set<std::string>&) override { return {}; }
  std::vector<MacCalendarInfo> reminderLists() override { return {}; }
  std::optional<MacCalendarInfo> defaultReminderList() override { return std::nullopt; }
  void saveReminder(const MacReminderDraft&, const std::string&) override {}
};

class MacCapabilitiesSection : public ::testing::Test {
 protected:
  // Members initialise in declaration order, so scratch and queue exist before defaults is built
  // on them, and defaults exists before the store.
  MacCapabilitiesSection()
      : defaults(scratch.path() / "defaults.json", &queue), store(std::make_shared<MacCapabilityStore>(defaults)) {}

  // The lambda captures this and reads installed and listingFails each time it runs, so tests can
  // change them between listings; set the store, folder and events before calling open.
  void open() {
    model = MacCapabilitiesSectionModel::create({
        .store = store,
        .queue = queue,
        .background = background,
        .listShortcuts =
            [this](std::stop_token) {
              if (listingFails) throw MacCapabilityError::failed("Couldn't list shortcuts: no such folder");
              return MacShortcutListing{installed, false};
            },
        .events = events,
        .shortcutsFolder = shortcutsFolder,
    });
    settle();
  }

  // Runs the background work and what it posts, until nothing is left.
  void settle() {
    // At most 10 rounds, so work that keeps posting more work cannot loop forever.
    for (int i = 0; i < 10 && (queue.pending() || !background.jobs.empty()); ++i) {
      background.runAll();
      queue.drain();
    }
  }

  const MacCapabilitiesContent& shown() const { return model->content(); }

  test::TempDir scratch;
  ManualMainQueue queue;
  test::ManualBackgroundWork background;
  Defaults defaults;
  std::shared_ptr<MacCapabilityStore> store;
  std::shared_ptr<FakeEvents> events = std::make_shared<FakeEvents>();
  // The shortcuts switch's description embeds this folder, followed by a slash.
  std::filesystem::path shortcutsFolder = "/home/anna/.local/share/Brivanta/Shortcuts";
  std::vector<std::string> installed;
  bool listingFails = false;
  std::shared_ptr<MacCapabilitiesSectionModel> model;
};

TEST_F(MacCapabilitiesSection, OneSwitchPerCapabilityNamingWhatDoesTheWorkHere) {
  open();
  const std::vector<MacCapabilitySwitch> expected = {
      {MacCapability::spotlight, "File search",
       "Finds files by name or contents, only inside your approved folders, using the desktop’s file index (Tracker) "
       "and a walk of the approved folders it doesn’t index.",
       true},
      {MacCapability::shortcuts, "Shortcuts",
       "Sees the names of the programs in /home/anna/.local/share/Brivanta/Shortcuts/. Runs only the ones you allow "
       "below, and asks every time.",
       false},
      {MacCapability::calendar, "Calendar",
       "Reads upcoming events from the desktop’s calendars (Evolution Data Server) that you choose below.", false},
      {MacCapability::reminders, "Reminders",
       "Adds a reminder to the desktop’s task list (Evolution Data Server) after you approve it.", false},
      {MacCapability::notifications, "Notifications", "Sends up to 5 notifications every 10 minutes.", true},
      {MacCapability::open, "Open files and links",
       "Opens a file from an approved folder, or an https link, after you approve it.", true},
  };
  EXPECT_EQ(shown().switches, expected);
  // The tools' texts name a switch as the section does.
  for (const MacCapabilitySwitch& shownSwitch : shown().switches) {
    // Each "turned off" error names its switch by the same title and ends with the path to this
    // section.
    EXPECT_EQ(std::string(MacCapabilityError::turnedOff(shownSwitch.capability).what()),
              shownSwitch.title + " is off — turn it on in Brivanta Settings (Ctrl+,) → Mac capabilities.");
  }
  // Both subsections are absent because the shortcuts and calendar switches start off.
  EXPECT_FALSE(shown().shortcuts);
  EXPECT_FALSE(shown().calendars);

  // The model's own setter updates the shown switch and the store without a drain.
  model->setEnabled(MacCapability::spotlight, false);
  EXPECT_FALSE(shown().switches[0].on);
  EXPECT_FALSE(store->isEnabled(MacCapability::spotlight));
}

TEST_F(MacCapabilitiesSection, FollowsChangesMadeElsewhere) {
  open();
  store->setEnabled(MacCapability::shortcuts, true);
  // A change made on the store directly is not seen until the queue drains.
  EXPECT_FALSE(shown().shortcuts);
  queue.drain();
  EXPECT_TRUE(shown().switches[1].on);
  ASSERT_TRUE(shown().shortcuts);
  store->allowShortcut("Morning");
  queue.drain();
  ASSERT_EQ(shown().shortcuts->rows.size(), 1u);
  EXPECT_EQ(shown().shortcuts->rows[0].name, "Morning");
}

// The cases run in order on one model, so each list builds on the one before. Blank text disables
// the allow button. An accepted name is trimmed, stored and clears the field, while a refused one
// keeps the field and shows its error. With 201 characters plus a direction mark, the length error
// wins over the control-character error.
TEST_F(MacCapabilitiesSection, AllowingTypedNames) {
  store->setEnabled(MacCapability::shortcuts, true);
  open();
  ASSERT_TRUE(shown().shortcuts);
  EXPECT_EQ(shown().shortcuts->emptyText, "No shortcuts are allowed yet.");

  // Empty names, a leading "-" and a full list all share this one refusal text.
  const std::string refused = "That name can't be allowed. Names can't start with “-”, and the list holds 100.";
  const std::string control = "That name can't be allowed. Names can't contain control or text-direction characters.";
  struct Case {
    std::string typed;
    bool allowEnabled;
    std::optional<std::string> error;
    std::string fieldAfter;
    std::vector<std::string> listAfter;
  };
  const Case cases[] = {
      {"", false, refused, "", {}},
      {" \t ", false, refused, " \t ", {}},
      {"-Foo", true, refused, "-Foo", {}},
      {"Bad\x07Name", true, control, "Bad\x07Name", {}},
      {"invoice\u202Efdp.sh", true, control, "invoice\u202Efdp.sh", {}},
      {" \u2067Morning\u2069 ", true, control, " \u2067Morning\u2069 ", {}},
      {"left\u200Emark", true, control, "left\u200Emark", {}},
      // The first rule a name breaks is the one it is told.
      {"-\u202Ex", true, refused, "-\u202Ex", {}},
      {std::string(201, 'x') + "\u202E",
       true,
       "That name can't be allowed. Names hold at most 200 characters.",
       std::string(201, 'x') + "\u202E",
       {}},
      {std::string(201, 'x'),
       true,
       "That name can't be allowed. Names hold at most 200 characters.",
       std::string(201, 'x'),
       {}},
      {"  " + std::string(200, 'x') + "  ", true, std::nullopt, "", {std::string(200, 'x')}},
      {"  Morning  ", true, std::nullopt, "", {std::string(200, 'x'), "Morning"}},
      // Already allowed: accepted, nothing changes.
      {"Morning", true, std::nullopt, "", {std::string(200, 'x'), "Morning"}},
      {"Evening", true, std::nullopt, "", {std::string(200, 'x'), "Morning", "Evening"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    model->setNewShortcutName(c.typed);
    EXPECT_EQ(shown().shortcuts->allowEnabled, c.allowEnabled);
    model->allowTypedShortcut();
    EXPECT_EQ(shown().shortcuts->errorText, c.error);
    EXPECT_EQ(shown().shortcuts->newName, c.fieldAfter);
    EXPECT_EQ(store->allowedShortcuts(), c.listAfter);
  }
  // Three names are allowed, so there are three rows, and the empty text is gone.
  ASSERT_EQ(shown().shortcuts->rows.size(), 3u);
  EXPECT_EQ(shown().shortcuts->rows[2].removeAccessibleLabel, "Remove Evening");
  EXPECT_FALSE(shown().shortcuts->emptyText);

  model->disallowShortcut("Morning");
  model->disallowShortcut(std::string(200, 'x'));
  EXPECT_EQ(store->allowedShortcuts(), std::vector<std::string>{"Evening"});
  ASSERT_EQ(shown().shortcuts->rows.size(), 1u);
}

// The store is filled with 100 names, so a new name is refused with the shared text. A name with a
// direction mark still gets the control-character text, and a name that is already allowed is
// accepted without growing the list.
TEST_F(MacCapabilitiesSection, AFullListRefusesANewNameButKeepsAnAllowedOne) {
  std::vector<std::string> hundred;
  for (int i = 0; i < 100; ++i) hundred.push_back("Shortcut " + std::to_string(i));
  defaults.setStringList(MacCapabilityStore::kShortcutsAllowlistKey, hundred);
  store->setEnabled(MacCapability::shortcuts, true);
  open();
  model->setNewShortcutName("One more");
  model->allowTypedShortcut();
  EXPECT_EQ(shown().shortcuts->errorText,
            "That name can't be allowed. Names can't start with “-”, and the list holds 100.");
  EXPECT_EQ(shown().shortcuts->newName, "One more");
  model->setNewShortcutName("One\u202Emore");
  model->allowTypedShortcut();
  EXPECT_EQ(shown().shortcuts->errorText,
            "That name can't be allowed. Names can't contain control or text-direction characters.");
  model->setNewShortcutName("Shortcut 7");
  model->allowTypedShortcut();
  EXPECT_FALSE(shown().shortcuts->errorText);
  EXPECT_EQ(store->allowedShortcuts().size(), 100u);
}

TEST_F(MacCapabilitiesSection, ListingInstalledShortcuts) {
  store->setEnabled(MacCapability::shortcuts, true);
  store->allowShortcut("Evening");
  installed = {"Morning", "Evening", "Focus"};
  open();
  using Button = ShortcutsAllowlistContent::ChooseButton;
  // Before any listing there is an enabled choose button and no menu.
  EXPECT_EQ(shown().shortcuts->chooseButton, (Button{"Choose from my shortcuts", true}));
  EXPECT_FALSE(shown().shortcuts->menu);

  model->loadInstalledShortcuts();
  EXPECT_EQ(shown().shortcuts->chooseButton, (Button{"Loading…", false}));
  model->loadInstalledShortcuts();  // a second click starts nothing
  // The repeated click queued no second listing job.
  EXPECT_EQ(background.jobs.size(), 1u);
  settle();
  EXPECT_FALSE(shown().shortcuts->chooseButton);
  // The menu leaves out Evening, which is already allowed.
  EXPECT_EQ(shown().shortcuts->menu, (std::vector<std::string>{"Morning", "Focus"}));
  EXPECT_FALSE(shown().shortcuts->errorText);

  model->allowShortcut("Focus");
  // Allowing from the menu takes the name out of the menu and appends it to the store.
  EXPECT_EQ(shown().shortcuts->menu, std::vector<std::string>{"Morning"});
  EXPECT_EQ(store->allowedShortcuts(), (std::vector<std::string>{"Evening", "Focus"}));
}

// Runs twice on one model: an empty listing reports that none were found, and a failing one shows
// the error's own text; both times the button comes back enabled.
TEST_F(MacCapabilitiesSection, AnEmptyOrFailedListingSaysSoAndKeepsTheButton) {
  store->setEnabled(MacCapability::shortcuts, true);
  open();
  struct Case {
    bool fails;
    std::string error;
  };
  for (const Case& c : {Case{false, "No shortcuts were found on this computer."},
                        Case{true, "Couldn't list shortcuts: no such folder"}}) {
    listingFails = c.fails;
    model->loadInstalledShortcuts();
    settle();
    EXPECT_EQ(shown().shortcuts->errorText, c.error);
    EXPECT_EQ(shown().shortcuts->chooseButton,
              (ShortcutsAllowlistContent::ChooseButton{"Choose from my shortcuts", true}));
  }
}

// Turning the switch off discards the typed name, the error, the running listing and the menu, so
// turning it on again starts empty even after the listing's job has run.
TEST_F(MacCapabilitiesSection, ASubsectionStartsAfreshWhenShownAgain) {
  store->setEnabled(MacCapability::shortcuts, true);
  installed = {"Morning"};
  open();
  model->setNewShortcutName("-typed");
  model->allowTypedShortcut();
  model->loadInstalledShortcuts();
  // Switched off while the listing runs: its answer is dropped.
  model->setEnabled(MacCapability::shortcuts, false);
  EXPECT_FALSE(shown().shortcuts);
  model->setEnabled(MacCapability::shortcuts, true);
  settle();
  ASSERT_TRUE(shown().shortcuts);
  EXPECT_EQ(shown().shortcuts->newName, "");
  EXPECT_FALSE(shown().shortcuts->errorText);
  EXPECT_FALSE(shown().shortcuts->menu);
  EXPECT_EQ(shown().shortcuts->chooseButton,
            (ShortcutsAllowlistContent::ChooseButton{"Choose from my shortcuts", true}));
}

// Shows the calendar subsection for each permission: a request button when not asked yet, the
// access-off text when refused or when the service throws, the empty text when there are no
// calendars, and otherwise one row per calendar. A row is on when the calendar is in the stored
// list.
TEST_F(MacCapabilitiesSection, SharedCalendarsByPermission) {
  const std::string accessOff =
      "Calendar access is off — start Evolution Data Server, the desktop’s calendar service, or add a calendar in the "
      "desktop’s online accounts.";
  struct Case {
    std::string name;
    MacPermission permission;
    std::vector<MacCalendarInfo> calendars;
    bool serviceFails = false;
    SharedCalendarsContent expected;
  };
  const Case cases[] = {
      {"not asked yet",
       MacPermission::notDetermined,
       {{"work", "Work"}},
       false,
       {.permission = MacPermission::notDetermined, .accessButton = "Allow calendar access…"}},
      {"refused",
       MacPermission::denied,
       {{"work", "Work"}},
       false,
       {.permission = MacPermission::denied, .accessOffText = accessOff}},
      {"service not answering",
       MacPermission::granted,
       {{"work", "Work"}},
       true,
       {.permission = MacPermission::denied, .accessOffText = accessOff}},
      {"granted, no calendars",
       MacPermission::granted,
       {},
       false,
       {.permission = MacPermission::granted, .emptyText = "No calendars were found on this computer."}},
      {"granted",
       MacPermission::granted,
       {{"home", "Home"}, {"team", "Team\nStandup"}},
       false,
       {.permission = MacPermission::granted,
        .calendars = {{"home", "Home", false}, {"team", "Team\\nStandup", true}}}},
  };
  // Each case stores the list as {"team"}, turns the switch on and opens; at the end it releases
  // the model and turns the switch off so the next open starts fresh.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events->state = c.permission;
    events->calendars = c.calendars;
    events->failing = c.serviceFails;
    defaults.setStringList(MacCapabilityStore::kCalendarAllowlistKey, {"team"});
    store->setEnabled(MacCapability::calendar, true);
    open();
    ASSERT_TRUE(shown().calendars);
    // In the granted case "team" is on because it is in the stored list, and its newline is shown
    // escaped as a backslash and "n".
    EXPECT_EQ(*shown().calendars, c.expected);
    model.reset();
    store->setEnabled(MacCapability::calendar, false);
  }
}

// The first access request disables the button and a second one is ignored, so only one request
// reaches the service. Access is then granted and the calendar starts unshared. Sharing updates
// the row and the store at once, and refreshing after access is denied shows the access-off text
// with no rows.
TEST_F(MacCapabilitiesSection, AskingForCalendarAccessThenSharingOne) {
  events->calendars = {{"work", "Work"}};
  store->setEnabled(MacCapability::calendar, true);
  open();
  ASSERT_TRUE(shown().calendars->accessButton);
  model->requestCalendarAccess();
  EXPECT_FALSE(shown().calendars->accessButtonEnabled);
  model->requestCalendarAccess();
  settle();
  EXPECT_EQ(events->requests, 1);
  EXPECT_EQ(shown().calendars->permission, MacPermission::granted);
  ASSERT_EQ(shown().calendars->calendars.size(), 1u);
  EXPECT_FALSE(shown().calendars->calendars[0].on);

  model->setCalendarShared("work", true);
  EXPECT_TRUE(shown().calendars->calendars[0].on);
  EXPECT_EQ(store->sharedCalendars(), std::vector<std::string>{"work"});

  // Access turned off elsewhere shows on the next refresh (the app became active).
  events->state = MacPermission::denied;
  model->refreshCalendars();
  settle();
  EXPECT_TRUE(shown().calendars->accessOffText);
  EXPECT_TRUE(shown().calendars->calendars.empty());
}

}  // namespace
}  // namespace bv
