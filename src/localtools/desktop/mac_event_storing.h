#pragma once

#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "core/time/date.h"

namespace bv {

enum class MacEventEntity { event, reminder };

// The state of a permission the system keeps.
enum class MacPermission { granted, notDetermined, denied };

// A calendar or a reminder list.
struct MacCalendarInfo {
  std::string id;
  std::string title;
  bool operator==(const MacCalendarInfo&) const = default;
};

struct MacEventRecord {
  std::string calendarTitle;  // empty when the event has none
  std::string title;          // empty when it has none
  Date start;
  Date end;
  bool allDay = false;
  std::optional<std::string> location;
  int attendeeCount = 0;
  std::optional<std::string> notes;
  bool operator==(const MacEventRecord&) const = default;
};

// A due date as the due grammar gives it: a day, or a day with a wall-clock
// time in `timeZone` (as LocalZone names it) and that zone's offset at the
// due instant, which tells the two passes of a repeated hour apart.
struct MacDueComponents {
  int year = 0;
  int month = 0;
  int day = 0;
  std::optional<int> hour;
  std::optional<int> minute;
  std::optional<std::string> timeZone;  // present with a time only
  std::optional<int> utcOffsetSeconds;  // east of UTC; present with a time only
  bool operator==(const MacDueComponents&) const = default;
};

struct MacReminderDraft {
  std::string title;
  std::optional<std::string> notes;
  std::optional<MacDueComponents> due;
  bool operator==(const MacReminderDraft&) const = default;
};

// The calendars, events and reminder lists of this computer. Blocking; any
// thread but the main one.
class MacEventStoring {
 public:
  virtual ~MacEventStoring() = default;
  // Asks nobody.
  virtual MacPermission permission(MacEventEntity entity) = 0;
  // Whether access is granted afterwards; a request that fails answers false.
  virtual bool requestAccess(MacEventEntity entity, std::stop_token stop) = 0;
  // Sorted by title without letter case.
  virtual std::vector<MacCalendarInfo> eventCalendars() = 0;
  // The events of those calendars that overlap [from, to), by start time; no
  // calendar left means no events.
  virtual std::vector<MacEventRecord> events(Date from, Date to, const std::set<std::string>& calendarIDs) = 0;
  // The lists that take new reminders.
  virtual std::vector<MacCalendarInfo> reminderLists() = 0;
  virtual std::optional<MacCalendarInfo> defaultReminderList() = 0;
  // Throws MacCapabilityError::failed("That reminder list is no longer
  // available.") for a list that is gone, else the store's own error.
  virtual void saveReminder(const MacReminderDraft& draft, const std::string& listID) = 0;
};

}  // namespace bv
