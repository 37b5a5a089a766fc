#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "localtools/desktop/mac_event_storing.h"
#include "platform/linux/eds/calendar_export_error.h"
#include "platform/linux/eds/eds_calendar_backend.h"
#include "platform/linux/module/platform_module.h"

namespace bv {

namespace glib {
class ContextThread;
}

// Calendars, events and reminders through Evolution Data Server. Every call
// runs on a thread of its own with its own GLib main context and blocks the
// caller (never the main thread). The service's side lives in a module
// (brivanta-eds.so beside the program), loaded with the thread on first use;
// while it cannot be loaded every call throws MacCapabilityError saying
// calendar support isn't installed. Access counts as granted while the
// source registry answers on the session bus.
class EdsMacStore final : public MacEventStoring {
 public:
  // `timeZone`: the user's zone (hostTimeZone()), which floating times and
  // all-day events are in.
  explicit EdsMacStore(std::string timeZone, std::filesystem::path module = moduleBesideSelf(kEdsModuleFile));
  ~EdsMacStore() override;
  EdsMacStore(const EdsMacStore&) = delete;
  EdsMacStore& operator=(const EdsMacStore&) = delete;

  MacPermission permission(MacEventEntity entity) override;
  bool requestAccess(MacEventEntity entity, std::stop_token stop) override;
  std::vector<MacCalendarInfo> eventCalendars() override;
  std::vector<MacEventRecord> events(Date from, Date to, const std::set<std::string>& calendarIDs) override;
  std::vector<MacCalendarInfo> reminderLists() override;
  std::optional<MacCalendarInfo> defaultReminderList() override;
  void saveReminder(const MacReminderDraft& draft, const std::string& listID) override;

  // A 30-minute event at the deadline, with the UID given, in a calendar
  // the user switched on (deadlineCalendar(): `calendarID`, the one chosen
  // for deadlines, while it is switched on; with none chosen the default,
  // else the only one); unless an enabled calendar already holds an event
  // with that UID. Says where the event is now. Throws CalendarExportError,
  // whose text says what to do.
  DeadlineInCalendar addRunDeadline(const std::string& uid, const std::string& title, Date deadline,
                                    const std::optional<std::string>& runURL, const std::optional<std::string>& notes,
                                    const std::optional<std::string>& calendarID = std::nullopt);
  // The calendars a deadline may go to; throws CalendarExportError when the
  // service does not answer.
  DeadlineCalendars deadlineCalendars();
  // The enabled calendar that holds an event with this UID, if one does.
  std::optional<MacCalendarInfo> calendarHolding(const std::string& uid);

 private:
  // Runs `fn` with the backend on the context thread, loading both first.
  void withBackend(const std::function<void(EdsCalendarBackend&)>& fn);

  const std::string timeZone_;
  PlatformModule module_;
  std::mutex mutex_;  // guards making the two below; they never change after
  std::unique_ptr<glib::ContextThread> thread_;
  std::unique_ptr<EdsCalendarBackend> backend_;
};

}  // namespace bv
