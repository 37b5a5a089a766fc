#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "localtools/desktop/mac_event_storing.h"
#include "platform/linux/eds/deadline_calendars.h"
#include "platform/linux/module/platform_module.h"

namespace bv {

// Evolution Data Server's side of the calendar store, in a module of its own
// (brivanta-eds.so) so that the service's libraries load only when calendars
// are first used. Every call runs on the store's context thread, with that
// thread's context as the thread-default one; throws MacCapabilityError or
// CalendarExportError.
class EdsCalendarBackend {
 public:
  virtual ~EdsCalendarBackend() = default;

  // Whether the source registry answers on the session bus.
  virtual bool answers() = 0;
  // The enabled calendars, unsorted.
  virtual std::vector<MacCalendarInfo> eventCalendars() = 0;
  virtual std::vector<MacEventRecord> events(Date from, Date to, const std::set<std::string>& calendarIDs) = 0;
  // The task lists that can be written to.
  virtual std::vector<MacCalendarInfo> writableReminderLists() = 0;
  virtual std::optional<MacCalendarInfo> defaultReminderList() = 0;
  virtual void saveReminder(const MacReminderDraft& draft, const std::string& listID) = 0;
  // The enabled calendar that holds an event with this UID, if one does.
  virtual std::optional<MacCalendarInfo> calendarHolding(const std::string& uid) = 0;
  // The calendars a deadline may go to.
  virtual DeadlineCalendars deadlineCalendars() = 0;
  // Adds the event with this UID unless a calendar holds it already, to the
  // calendar deadlineCalendar() picks; where it is now.
  virtual DeadlineInCalendar addRunDeadline(const std::string& uid, const std::string& title, Date deadline,
                                            const std::optional<std::string>& runURL,
                                            const std::optional<std::string>& notes,
                                            const std::optional<std::string>& calendarID) = 0;
  // Drops the clients and the registry while the context thread still runs.
  virtual void close() = 0;
};

// The module's entry point: a new backend for calendars whose floating times
// and all-day events are in the user's zone `timeZone`, an identifier that
// LocalZone::named reads. The name carries the version of this seam.
using EdsCalendarBackendFactory = EdsCalendarBackend* (*)(const ModuleHost* host, const char* timeZone);
inline constexpr const char* kEdsModuleFile = "brivanta-eds.so";
inline constexpr const char* kEdsModuleEntry = "bv_eds_calendar_backend_new_v5";

}  // namespace bv
