/*
 * Drives the desktop capabilities settings section: one switch per entry in kCapabilities, plus a
 * shortcuts allowlist and a shared-calendars list that exist only while their capability is on.
 * create starts the model, which observes the store's defaults so that any change, made here or
 * elsewhere, calls update. update rebuilds the whole content from the store and the two subsection
 * states and publishes it through contentChanges_. User actions write to the store or to the
 * subsection state and then call update. Listing shortcuts, reading calendars and asking for
 * calendar access run off the main thread through runThenDeliver, then come back on the main queue
 * to change state and call update again.
 */
#include "app/settings/capabilities/mac_capabilities_section_model.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "app/model/prompts/approval_prompt_text.h"
#include "core/concurrency/main_thread.h"
#include "core/concurrency/run_then_deliver.h"
#include "core/log/log.h"
#include "core/text/trim.h"
#include "localtools/desktop/mac_capability_error.h"
#include "localtools/desktop/mac_input.h"

namespace bv {
namespace {

// Each switch's description, naming what does the work on this desktop. The
// titles are the capabilities' display names, as the tools' texts say them.
struct CapabilityText {
  MacCapability capability;
  std::string_view description;
};

// "{folder}" stands for the shortcuts folder.
constexpr CapabilityText kCapabilities[] = {
    {MacCapability::spotlight,
     "Finds files by name or contents, only inside your approved folders, using the desktop’s file index (Tracker) "
     "and a walk of the approved folders it doesn’t index."},
    {MacCapability::shortcuts,
     "Sees the names of the programs in {folder}. Runs only the ones you allow below, and asks every time."},
    {MacCapability::calendar,
     "Reads upcoming events from the desktop’s calendars (Evolution Data Server) that you choose below."},
    {MacCapability::reminders,
     "Adds a reminder to the desktop’s task list (Evolution Data Server) after you approve it."},
    {MacCapability::notifications, "Sends up to 5 notifications every 10 minutes."},
    {MacCapability::open, "Opens a file from an approved folder, or an https link, after you approve it."},
};

// Only the first "{folder}" is replaced. Appending an empty path gives the folder a trailing
// separator, so "/home/u/Shortcuts" is shown as "/home/u/Shortcuts/".
std::string described(std::string_view text, const std::filesystem::path& shortcutsFolder) {
  constexpr std::string_view kFolder = "{folder}";
  std::string out(text);
  if (const auto at = out.find(kFolder); at != std::string::npos) {
    out.replace(at, kFolder.size(), (shortcutsFolder / "").string());
  }
  return out;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Why a name the store refused can't be allowed.
std::string_view refusalText(std::string_view name) {
  using Model = MacCapabilitiesSectionModel;
  // The fault is judged on the name with surrounding whitespace and newlines trimmed.
  const auto fault = MacInput::shortcutNameFault(text::trimWhitespaceAndNewlines(name));
  if (fault == MacInput::ShortcutNameFault::tooLong) return Model::kRefusedLongName;
  if (fault == MacInput::ShortcutNameFault::controlCharacter) return Model::kRefusedControlCharacter;
  // An empty name, a leading "-", or a valid name while the list is full.
  return Model::kRefusedName;
}

}  // namespace

// start runs only after the shared_ptr owns the model, because start and every background job take
// weak_from_this, which is empty before that.
std::shared_ptr<MacCapabilitiesSectionModel> MacCapabilitiesSectionModel::create(Parts parts) {
  assertOnMainThread();
  std::shared_ptr<MacCapabilitiesSectionModel> model(new MacCapabilitiesSectionModel(std::move(parts)));
  model->start();
  return model;
}

MacCapabilitiesSectionModel::MacCapabilitiesSectionModel(Parts parts)
    : parts_(std::move(parts)), contentChanges_(parts_.queue, {}) {}

void MacCapabilitiesSectionModel::start() {
  // A change made elsewhere (the agent's tools, another window) shows here.
  Defaults& defaults = parts_.store->defaults();
  // The observers hold only a weak reference, so they don't keep the model alive, and a change
  // arriving after the model is gone does nothing.
  auto onChange = [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->update();
  };
  // The model watches each capability's enabled key and both allowlists; the final update builds
  // the first content before any change can arrive.
  for (const CapabilityText& entry : kCapabilities) {
    observations_.push_back(defaults.observe(MacCapabilityStore::enabledKey(entry.capability), onChange));
  }
  observations_.push_back(defaults.observe(MacCapabilityStore::kShortcutsAllowlistKey, onChange));
  observations_.push_back(defaults.observe(MacCapabilityStore::kCalendarAllowlistKey, onChange));
  update();
}

// The content is rebuilt from scratch each time. Subsections are opened or closed before their
// content is built, so turning a switch off removes its subsection in the same pass.
void MacCapabilitiesSectionModel::update() {
  const MacCapabilityStore& store = *parts_.store;
  content_.switches.clear();
  for (const CapabilityText& entry : kCapabilities) {
    content_.switches.push_back(MacCapabilitySwitch{entry.capability, std::string(displayName(entry.capability)),
                                                    described(entry.description, parts_.shortcutsFolder),
                                                    store.isEnabled(entry.capability)});
  }
  const bool calendarsOpened = openOrCloseSubsections();
  content_.shortcuts.reset();
  if (shortcuts_) content_.shortcuts = shortcutsContent(*shortcuts_, store);
  content_.calendars.reset();
  if (calendars_) content_.calendars = calendarsContent(*calendars_, store);
  contentChanges_.set(content_);
  // A calendar read starts only after the content is published, and only in the pass that opened
  // the subsection; later updates reuse the list already read.
  if (calendarsOpened) refreshCalendars();
}

// Returns true only when this call created the calendars subsection. Opening the shortcuts
// subsection starts no listing: that waits for loadInstalledShortcuts.
bool MacCapabilitiesSectionModel::openOrCloseSubsections() {
  const MacCapabilityStore& store = *parts_.store;
  // A subsection that closes drops the work it started: one that opens
  // again starts afresh.
  if (!store.isEnabled(MacCapability::shortcuts)) {
    if (shortcuts_) shortcutsListing_.drop();
    shortcuts_.reset();
  } else if (!shortcuts_) {
    shortcuts_.emplace();
  }
  bool calendarsOpened = false;
  if (!store.isEnabled(MacCapability::calendar)) {
    if (calendars_) {
      // The delivery callbacks below use calendars_ without a check, so both jobs this subsection
      // started are dropped before it goes.
      calendarsReads_.drop();
      calendarAccess_.drop();
    }
    calendars_.reset();
  } else if (!calendars_) {
    calendars_.emplace();
    calendarsOpened = true;
  }
  return calendarsOpened;
}

// The menu lists installed names not yet allowed. Until a listing has found any name, a choose
// button shows instead, reading kLoading and disabled while a listing runs.
ShortcutsAllowlistContent MacCapabilitiesSectionModel::shortcutsContent(const ShortcutsState& shortcuts,
                                                                        const MacCapabilityStore& store) {
  ShortcutsAllowlistContent shown;
  const std::vector<std::string> allowed = store.allowedShortcuts();
  if (allowed.empty()) shown.emptyText = std::string(kNoShortcutsAllowed);
  for (const std::string& name : allowed) {
    // The stored name is kept for removal, while the label and the remove button's text use its
    // visible form.
    shown.rows.push_back(AllowedShortcutRow{name, visiblePromptText(name), "Remove " + visiblePromptText(name)});
  }
  shown.newName = shortcuts.newName;
  // Allow is enabled only when the typed text has more than whitespace; "  " keeps it off.
  shown.allowEnabled = !text::trimWhitespace(shortcuts.newName).empty();
  if (shortcuts.installed.empty()) {
    shown.chooseButton = ShortcutsAllowlistContent::ChooseButton{
        std::string(shortcuts.loading ? kLoading : kChooseShortcuts), !shortcuts.loading};
  } else {
    std::vector<std::string>& menu = shown.menu.emplace();
    for (const std::string& name : shortcuts.installed) {
      if (!contains(allowed, name)) menu.push_back(name);
    }
  }
  shown.errorText = shortcuts.errorText;
  return shown;
}

// Only a granted permission lists calendars, each one on when its id is in the store's shared
// list. An undetermined permission shows an access button, disabled while a request runs, and a
// denied one shows the access-off error's text.
SharedCalendarsContent MacCapabilitiesSectionModel::calendarsContent(const CalendarsState& calendars,
                                                                     const MacCapabilityStore& store) {
  SharedCalendarsContent shown;
  shown.permission = calendars.permission;
  switch (calendars.permission) {
    case MacPermission::granted: {
      if (calendars.calendars.empty()) shown.emptyText = std::string(kNoCalendars);
      const std::vector<std::string> shared = store.sharedCalendars();
      for (const MacCalendarInfo& calendar : calendars.calendars) {
        shown.calendars.push_back(
            SharedCalendarSwitch{calendar.id, visiblePromptText(calendar.title), contains(shared, calendar.id)});
      }
      break;
    }
    case MacPermission::notDetermined:
      shown.accessButton = std::string(kAllowCalendarAccess);
      shown.accessButtonEnabled = !calendars.requesting;
      break;
    case MacPermission::denied: shown.accessOffText = MacCapabilityError::calendarAccessOff().what(); break;
  }
  return shown;
}

void MacCapabilitiesSectionModel::setEnabled(MacCapability capability, bool on) {
  assertOnMainThread();
  // A value equal to the stored one skips both the write and the update.
  if (parts_.store->isEnabled(capability) == on) return;
  parts_.store->setEnabled(capability, on);
  update();
}

void MacCapabilitiesSectionModel::setNewShortcutName(std::string text) {
  assertOnMainThread();
  // Ignored while the subsection is closed or the text is unchanged, so retyping the same text
  // rebuilds nothing.
  if (!shortcuts_ || shortcuts_->newName == text) return;
  shortcuts_->newName = std::move(text);
  update();
}

// Returns the store's answer. A refusal leaves its reason in errorText for the caller's update,
// and an acceptance clears any earlier reason.
bool MacCapabilitiesSectionModel::add(const std::string& name) {
  if (!shortcuts_) return false;
  const bool accepted = parts_.store->allowShortcut(name);
  if (accepted) {
    shortcuts_->errorText.reset();
  } else {
    shortcuts_->errorText = std::string(refusalText(name));
  }
  return accepted;
}

void MacCapabilitiesSectionModel::allowTypedShortcut() {
  assertOnMainThread();
  if (!shortcuts_) return;
  // The field is cleared only when the store took the name, so a refused name stays there beside
  // its reason.
  if (add(shortcuts_->newName)) shortcuts_->newName.clear();
  update();
}

void MacCapabilitiesSectionModel::allowShortcut(const std::string& name) {
  assertOnMainThread();
  if (!shortcuts_) return;
  if (add(name)) shortcuts_->newName.clear();
  update();
}

void MacCapabilitiesSectionModel::disallowShortcut(const std::string& name) {
  assertOnMainThread();
  // Unlike adding, removal doesn't need the subsection to be open.
  parts_.store->disallowShortcut(name);
  update();
}

void MacCapabilitiesSectionModel::loadInstalledShortcuts() {
  assertOnMainThread();
  // A second request while one runs is ignored. update runs before the job starts, so the button
  // already reads kLoading.
  if (!shortcuts_ || shortcuts_->loading) return;
  shortcuts_->loading = true;
  update();
  // The failure's text shows in the section; the log line leaves it out.
  runThenDeliver(
      offMain(), shortcutsListing_, weak_from_this(), "listing the installed shortcuts",
      [list = parts_.listShortcuts](std::stop_token stop) { return list(stop); },
      [](MacCapabilitiesSectionModel& self, Outcome<MacShortcutListing> outcome) {
        if (!outcome.ok()) {
          log::warning(log::domain::settings, "the installed shortcuts could not be listed; the settings show why");
        }
        // shortcuts_ is used without a check; this depends on the listing being dropped whenever
        // the subsection closes.
        ShortcutsState& state = *self.shortcuts_;
        state.loading = false;
        if (outcome.ok()) {
          state.installed = outcome.value().names;
          // A listing that finds nothing is not a failure, but it still shows kNoShortcutsFound as
          // the error text.
          state.errorText = state.installed.empty() ? std::optional<std::string>(kNoShortcutsFound) : std::nullopt;
        } else {
          // On failure the earlier installed list is left as it was, so a menu already shown
          // stays.
          state.errorText = visiblePromptText(outcome.error());
        }
        self.update();
      },
      FailureLog::byOwner);
}

void MacCapabilitiesSectionModel::refreshCalendars() {
  assertOnMainThread();
  if (!calendars_) return;
  runThenDeliver(
      offMain(), calendarsReads_, weak_from_this(), "reading the calendars",
      [events = parts_.events](std::stop_token stop) {
        // The permission is read first, and the calendar list only when access is granted; any
        // other permission delivers an empty list.
        CalendarsRead read{events->permission(MacEventEntity::event), {}};
        // A newer read has passed this one: the list is not read for nothing.
        throwIfCancelled(stop);
        if (read.permission == MacPermission::granted) read.calendars = events->eventCalendars();
        return read;
      },
      [](MacCapabilitiesSectionModel& self, Outcome<CalendarsRead> outcome) {
        // No list can be read: the section says calendar access is off.
        if (!outcome.ok()) return self.calendarsRefreshed({MacPermission::denied, {}});
        self.calendarsRefreshed(std::move(outcome.value()));
      });
}

// Permission and list are replaced together, so a denied read empties a list that was shown
// before.
void MacCapabilitiesSectionModel::calendarsRefreshed(CalendarsRead read) {
  calendars_->permission = read.permission;
  calendars_->calendars = std::move(read.calendars);
  update();
}

void MacCapabilitiesSectionModel::requestCalendarAccess() {
  assertOnMainThread();
  // Ignored while a request runs. update first shows the button disabled.
  if (!calendars_ || calendars_->requesting) return;
  calendars_->requesting = true;
  update();
  // What the answer was shows through the refresh that follows, also after a failure.
  runThenDeliver(
      offMain(), calendarAccess_, weak_from_this(), "asking for calendar access",
      [events = parts_.events](std::stop_token stop) { events->requestAccess(MacEventEntity::event, stop); },
      [](MacCapabilitiesSectionModel& self, const Outcome<void>&) {
        // requesting clears whatever the outcome. The refresh starts reading the new permission,
        // and update shows the button enabled again in the meantime.
        self.calendars_->requesting = false;
        self.refreshCalendars();
        self.update();
      });
}

// All three background jobs share this background runner, main queue and settings log domain.
OffMainThread MacCapabilitiesSectionModel::offMain() const {
  return {parts_.background, parts_.queue, log::domain::settings};
}

void MacCapabilitiesSectionModel::setCalendarShared(const std::string& id, bool shared) {
  assertOnMainThread();
  // The id goes to the store as given, with no check that calendars_ is open or lists it.
  parts_.store->setCalendar(id, shared);
  update();
}

}  // namespace bv
