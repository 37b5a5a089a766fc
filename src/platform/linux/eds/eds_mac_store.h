#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "localtools/mac/mac_event_storing.h"

namespace bv {

namespace glib {
class ContextThread;
}

// Why a run's deadline could not be put into the calendar.
class CalendarExportError : public std::runtime_error {
 public:
  enum class Case { accessDenied, noCalendar };
  explicit CalendarExportError(Case kind);
  Case kind() const { return kind_; }

 private:
  Case kind_;
};

// Calendars, events and reminders through Evolution Data Server. Every call
// runs on a thread of its own with its own GLib main context and blocks the
// caller (never the main thread). Access counts as granted while the source
// registry answers on the session bus; recurring events come expanded by
// the calendar service.
class EdsMacStore final : public MacEventStoring {
 public:
  // `timeZone`: the IANA zone that floating times and all-day events are in.
  explicit EdsMacStore(std::string timeZone);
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

  // A 30-minute event at the deadline in the default calendar (else the
  // first one). Throws CalendarExportError or the service's failure.
  void addRunDeadline(const std::string& title, Date deadline, const std::optional<std::string>& runURL,
                      const std::optional<std::string>& notes);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<glib::ContextThread> thread_;
};

}  // namespace bv
