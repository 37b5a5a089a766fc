/*
 * Serves the calendar and reminder store through an EdsCalendarBackend loaded from a module on
 * first use. withBackend creates the module's backend and a GLib context thread once, under a
 * mutex, and runs each call through that thread. The public methods copy the backend's results
 * out, then sort or filter them here. The destructor closes the backend on its thread before that
 * thread is dropped.
 */
#include "platform/linux/eds/eds_mac_store.h"

#include <algorithm>

#include "core/text/case.h"
#include "localtools/desktop/mac_capability_error.h"
#include "platform/linux/glib/context_thread.h"

namespace bv {

// Nothing is loaded here; the module is opened on the first withBackend call.
EdsMacStore::EdsMacStore(std::string timeZone, std::filesystem::path module)
    : timeZone_(std::move(timeZone)),
      module_(std::move(module), {.feature = "Calendar", .package = "libecal-2.0-2", .entry = kEdsModuleEntry}) {}

// A store that was never used has nothing to close. Otherwise close and the reset run on the
// context thread while it still runs, and only then is the thread destroyed.
EdsMacStore::~EdsMacStore() {
  if (!thread_) return;
  thread_->invoke([this] {
    backend_->close();
    backend_.reset();
  });
  thread_.reset();
}

// The mutex covers only the first creation. The factory runs on the calling thread. If it throws,
// thread_ stays empty and backend_ stays null, so the next call tries again. A missing module
// becomes MacCapabilityError::failed. The callers read what fn wrote right after this returns.
void EdsMacStore::withBackend(const std::function<void(EdsCalendarBackend&)>& fn) {
  {
    const std::lock_guard lock(mutex_);
    if (!backend_) {
      void* entry = nullptr;
      try {
        entry = module_.entry();
      } catch (const PlatformModule::Missing& missing) {
        throw MacCapabilityError::failed(missing.what());
      }
      const ModuleHost host{.log = &log::write};
      auto thread = std::make_unique<glib::ContextThread>("bv-calendar");
      backend_.reset(reinterpret_cast<EdsCalendarBackendFactory>(entry)(&host, timeZone_.c_str()));
      thread_ = std::move(thread);
    }
  }
  thread_->invoke([&] { fn(*backend_); });
}

// Every entity gets the same answer: granted exactly when the source registry answers.
MacPermission EdsMacStore::permission(MacEventEntity) {
  bool answered = false;
  withBackend([&](EdsCalendarBackend& backend) { answered = backend.answers(); });
  return answered ? MacPermission::granted : MacPermission::denied;
}

bool EdsMacStore::requestAccess(MacEventEntity entity, std::stop_token) {
  return permission(entity) == MacPermission::granted;
}

std::vector<MacCalendarInfo> EdsMacStore::eventCalendars() {
  std::vector<MacCalendarInfo> calendars;
  withBackend([&](EdsCalendarBackend& backend) { calendars = backend.eventCalendars(); });
  // Sorted by case-folded title; equal titles keep the backend's order.
  std::stable_sort(calendars.begin(), calendars.end(), [](const MacCalendarInfo& a, const MacCalendarInfo& b) {
    return text::foldCase(a.title) < text::foldCase(b.title);
  });
  return calendars;
}

// Example with from 10:00 and to 11:00: 9:00–10:00 and 11:00–12:00 are dropped, 9:30–10:30 is
// kept, and a zero-length event at 10:00 is kept because its start is not before from.
std::vector<MacEventRecord> EdsMacStore::events(Date from, Date to, const std::set<std::string>& calendarIDs) {
  std::vector<MacEventRecord> records;
  withBackend([&](EdsCalendarBackend& backend) { records = backend.events(from, to, calendarIDs); });
  // The backend's expansion reaches past both ends. An occurrence that ends
  // exactly at `from`, or starts at `to`, does not overlap.
  std::erase_if(records, [&](const MacEventRecord& r) { return (r.end <= from && r.start < from) || r.start >= to; });
  std::stable_sort(records.begin(), records.end(),
                   [](const MacEventRecord& a, const MacEventRecord& b) { return a.start < b.start; });
  return records;
}

std::vector<MacCalendarInfo> EdsMacStore::reminderLists() {
  std::vector<MacCalendarInfo> lists;
  withBackend([&](EdsCalendarBackend& backend) { lists = backend.writableReminderLists(); });
  return lists;
}

std::optional<MacCalendarInfo> EdsMacStore::defaultReminderList() {
  std::optional<MacCalendarInfo> found;
  withBackend([&](EdsCalendarBackend& backend) { found = backend.defaultReminderList(); });
  return found;
}

void EdsMacStore::saveReminder(const MacReminderDraft& draft, const std::string& listID) {
  withBackend([&](EdsCalendarBackend& backend) { backend.saveReminder(draft, listID); });
}

DeadlineInCalendar EdsMacStore::addRunDeadline(const std::string& uid, const std::string& title, Date deadline,
                                               const std::optional<std::string>& runURL,
                                               const std::optional<std::string>& notes,
                                               const std::optional<std::string>& calendarID) {
  DeadlineInCalendar placed;
  withBackend([&](EdsCalendarBackend& backend) {
    placed = backend.addRunDeadline(uid, title, deadline, runURL, notes, calendarID);
  });
  return placed;
}

DeadlineCalendars EdsMacStore::deadlineCalendars() {
  DeadlineCalendars calendars;
  withBackend([&](EdsCalendarBackend& backend) { calendars = backend.deadlineCalendars(); });
  // Only the switched-on list is sorted, case-folded by title.
  std::stable_sort(calendars.switchedOn.begin(), calendars.switchedOn.end(),
                   [](const MacCalendarInfo& a, const MacCalendarInfo& b) {
                     return text::foldCase(a.title) < text::foldCase(b.title);
                   });
  return calendars;
}

std::optional<MacCalendarInfo> EdsMacStore::calendarHolding(const std::string& uid) {
  std::optional<MacCalendarInfo> found;
  withBackend([&](EdsCalendarBackend& backend) { found = backend.calendarHolding(uid); });
  return found;
}

}  // namespace bv
