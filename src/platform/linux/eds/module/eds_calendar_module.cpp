// The calendar store's Evolution Data Server side, built as the module
// brivanta-eds.so: only this file links libecal and libedataserver.

#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <functional>
#include <map>
#include <memory>

#include "core/log/log.h"
#include "localtools/mac/mac_capability_error.h"
#include "platform/linux/eds/calendar_export_error.h"
#include "platform/linux/eds/eds_calendar_backend.h"
#include "platform/linux/glib/glib_ptr.h"

namespace bv {

namespace {

// How long a backend may take to report itself online. Where the network
// looks down it never does (0 would wait for ever); it then serves what it
// has, so the wait is short and each calendar is opened once.
constexpr guint32 kConnectSeconds = 1;

std::string textOf(const gchar* value) { return value ? value : ""; }

std::optional<std::string> optionalText(const gchar* value) {
  if (!value) return std::nullopt;
  return std::string(value);
}

struct SourceList {
  GList* list = nullptr;
  ~SourceList() { g_list_free_full(list, g_object_unref); }
};

Date toDate(time_t seconds) { return Date(std::chrono::seconds(seconds)); }

time_t toTime(Date date) {
  return static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count());
}

MacCalendarInfo infoOf(ESource* source) {
  return {textOf(e_source_get_uid(source)), textOf(e_source_get_display_name(source))};
}

struct InstanceSink {
  std::string calendarTitle;
  std::vector<MacEventRecord>* records;
  ICalTimezone* zone;
};

time_t instantOf(ICalTime* time, ICalTimezone* fallback) {
  ICalTimezone* zone = i_cal_time_get_timezone(time);
  return i_cal_time_as_timet_with_zone(time, zone && !i_cal_time_is_date(time) ? zone : fallback);
}

gboolean addInstance(ICalComponent* component, ICalTime* start, ICalTime* end, gpointer data, GCancellable*, GError**) {
  auto& sink = *static_cast<InstanceSink*>(data);
  MacEventRecord record;
  record.calendarTitle = sink.calendarTitle;
  record.title = textOf(i_cal_component_get_summary(component));
  record.start = toDate(instantOf(start, sink.zone));
  record.end = toDate(instantOf(end, sink.zone));
  record.allDay = i_cal_time_is_date(start) != 0;
  record.location = optionalText(i_cal_component_get_location(component));
  record.attendeeCount = i_cal_component_count_properties(component, I_CAL_ATTENDEE_PROPERTY);
  record.notes = optionalText(i_cal_component_get_description(component));
  sink.records->push_back(std::move(record));
  return TRUE;
}

using ComponentPtr = glib::ObjectPtr<ICalComponent>;
using TimePtr = glib::ObjectPtr<ICalTime>;

// The instant of a wall-clock time in a zone. The zone database is ICU's,
// the one that made the components: libical's table lacks ICU's names for
// fixed offsets ("GMT+05:30"), which zoneinfo would read with the sign turned.
time_t dueInstant(const MacDueComponents& due) {
  const std::string zoneName = due.timeZone.value_or("");
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneName)));
  if (*zone == icu::TimeZone::getUnknown()) {
    log::warning(log::domain::platform,
                 "the due time's zone “" + zoneName + "” is unknown; the computer's own is used");
    zone.reset(icu::TimeZone::createDefault());
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::GregorianCalendar calendar(zone.release(), status);
  calendar.clear();
  calendar.set(due.year, due.month - 1, due.day, *due.hour, *due.minute, 0);
  const UDate milliseconds = calendar.getTime(status);
  if (U_FAILURE(status)) throw MacCapabilityError::failed("The due time could not be placed in its time zone.");
  return static_cast<time_t>(milliseconds / 1000);
}

// The due date: a day, or the local time as an instant in UTC.
TimePtr dueTime(const MacDueComponents& due) {
  if (!due.hour || !due.minute) {
    TimePtr day(i_cal_time_new_null_time());
    i_cal_time_set_date(day.get(), due.year, due.month, due.day);
    i_cal_time_set_is_date(day.get(), TRUE);
    return day;
  }
  return TimePtr(i_cal_time_new_from_timet_with_zone(dueInstant(due), FALSE, i_cal_timezone_get_utc_timezone()));
}

void save(ECalClient* client, ICalComponent* component) {
  glib::ErrorPtr error;
  gchar* uid = nullptr;
  if (!e_cal_client_create_object_sync(client, component, E_CAL_OPERATION_FLAG_NONE, &uid, nullptr, glib::out(error))) {
    throw MacCapabilityError::failed(error ? error->message : "The calendar service refused the change.");
  }
  g_free(uid);
}

// Access counts as granted while the source registry answers on the session
// bus; recurring events come expanded by the calendar service.
class EdsCalendarStore final : public EdsCalendarBackend {
 public:
  explicit EdsCalendarStore(std::string zone) : timeZone_(std::move(zone)) {}

  bool answers() override { return sources() != nullptr; }

  std::vector<MacCalendarInfo> eventCalendars() override {
    std::vector<MacCalendarInfo> out;
    ESourceRegistry* registry = sources();
    if (!registry) return out;
    SourceList list{e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_CALENDAR)};
    for (GList* item = list.list; item; item = item->next) out.push_back(infoOf(E_SOURCE(item->data)));
    return out;
  }

  std::vector<MacEventRecord> events(Date from, Date to, const std::set<std::string>& calendarIDs) override {
    std::vector<MacEventRecord> records;
    ESourceRegistry* registry = sources();
    if (!registry) return records;
    SourceList list{e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_CALENDAR)};
    for (GList* item = list.list; item; item = item->next) {
      auto* source = E_SOURCE(item->data);
      if (!calendarIDs.contains(textOf(e_source_get_uid(source)))) continue;
      ECalClient* const client = connectOrSkip(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS);
      if (!client) continue;
      InstanceSink sink{textOf(e_source_get_display_name(source)), &records, localZone()};
      e_cal_client_generate_instances_sync(client, toTime(from), toTime(to), nullptr, addInstance, &sink);
    }
    return records;
  }

  std::vector<MacCalendarInfo> writableReminderLists() override {
    std::vector<MacCalendarInfo> lists;
    ESourceRegistry* registry = sources();
    if (!registry) return lists;
    SourceList list{e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_TASK_LIST)};
    for (GList* item = list.list; item; item = item->next) {
      auto* source = E_SOURCE(item->data);
      ECalClient* const client = connectOrSkip(source, E_CAL_CLIENT_SOURCE_TYPE_TASKS);
      if (!client || e_client_is_readonly(E_CLIENT(client))) continue;
      lists.push_back(infoOf(source));
    }
    return lists;
  }

  std::optional<MacCalendarInfo> defaultReminderList() override {
    ESourceRegistry* registry = sources();
    if (!registry) return std::nullopt;
    glib::ObjectPtr<ESource> source(e_source_registry_ref_default_task_list(registry));
    if (!source) return std::nullopt;
    return infoOf(source.get());
  }

  void saveReminder(const MacReminderDraft& draft, const std::string& listID) override {
    ESourceRegistry* registry = sources();
    glib::ObjectPtr<ESource> source(registry ? e_source_registry_ref_source(registry, listID.c_str()) : nullptr);
    if (!source || !e_source_has_extension(source.get(), E_SOURCE_EXTENSION_TASK_LIST)) {
      throw MacCapabilityError::failed("That reminder list is no longer available.");
    }
    ECalClient* const client = connect(source.get(), E_CAL_CLIENT_SOURCE_TYPE_TASKS);
    ComponentPtr todo(i_cal_component_new_vtodo());
    i_cal_component_set_summary(todo.get(), draft.title.c_str());
    if (draft.notes) i_cal_component_set_description(todo.get(), draft.notes->c_str());
    if (draft.due) {
      const TimePtr due = dueTime(*draft.due);
      i_cal_component_set_due(todo.get(), due.get());
      if (draft.due->hour && draft.due->minute) {
        ECalComponentAlarm* alarm = e_cal_component_alarm_new();
        e_cal_component_alarm_set_action(alarm, E_CAL_COMPONENT_ALARM_DISPLAY);
        e_cal_component_alarm_take_description(alarm, e_cal_component_text_new(draft.title.c_str(), nullptr));
        e_cal_component_alarm_take_trigger(alarm, e_cal_component_alarm_trigger_new_absolute(due.get()));
        i_cal_component_take_component(todo.get(), e_cal_component_alarm_get_as_component(alarm));
        e_cal_component_alarm_free(alarm);
      }
    }
    save(client, todo.get());
  }

  void addRunDeadline(const std::string& title, Date deadline, const std::optional<std::string>& runURL,
                      const std::optional<std::string>& notes) override {
    ESourceRegistry* registry = sources();
    if (!registry) throw CalendarExportError(CalendarExportError::Case::accessDenied);
    glib::ObjectPtr<ESource> source(e_source_registry_ref_default_calendar(registry));
    if (!source) {
      SourceList list{e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_CALENDAR)};
      if (!list.list) throw CalendarExportError(CalendarExportError::Case::noCalendar);
      source.reset(E_SOURCE(g_object_ref(list.list->data)));
    }
    ECalClient* const client = connect(source.get(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS);
    ComponentPtr event(i_cal_component_new_vevent());
    i_cal_component_set_summary(event.get(), title.c_str());
    const TimePtr start(
        i_cal_time_new_from_timet_with_zone(toTime(deadline), FALSE, i_cal_timezone_get_utc_timezone()));
    const TimePtr end(
        i_cal_time_new_from_timet_with_zone(toTime(deadline) + 1800, FALSE, i_cal_timezone_get_utc_timezone()));
    i_cal_component_set_dtstart(event.get(), start.get());
    i_cal_component_set_dtend(event.get(), end.get());
    if (notes) i_cal_component_set_description(event.get(), notes->c_str());
    if (runURL) i_cal_component_take_property(event.get(), i_cal_property_new_url(runURL->c_str()));
    save(client, event.get());
  }

  void close() override {
    clients_.clear();
    registry_.reset();
  }

 private:
  // The registry, made on first use; none while the service does not answer.
  ESourceRegistry* sources() {
    if (registry_) return registry_.get();
    glib::ErrorPtr error;
    registry_.reset(e_source_registry_new_sync(nullptr, glib::out(error)));
    if (!registry_) {
      if (!failureLogged_) {
        log::warning(log::domain::platform, std::string("the calendar service does not answer (") +
                                                (error ? error->message : "no reason") +
                                                "); calendars and reminders count as not allowed");
        failureLogged_ = true;
      }
      return nullptr;
    }
    failureLogged_ = false;
    return registry_.get();
  }

  ICalTimezone* localZone() const {
    ICalTimezone* zone = i_cal_timezone_get_builtin_timezone(timeZone_.c_str());
    return zone ? zone : i_cal_timezone_get_utc_timezone();
  }

  // The client of a calendar or list, opened on first use.
  ECalClient* connect(ESource* source, ECalClientSourceType type) {
    const std::string key = std::to_string(type) + ":" + textOf(e_source_get_uid(source));
    if (const auto found = clients_.find(key); found != clients_.end()) return found->second.get();
    glib::ErrorPtr error;
    glib::ObjectPtr<ECalClient> client(
        E_CAL_CLIENT(e_cal_client_connect_sync(source, type, kConnectSeconds, nullptr, glib::out(error))));
    if (!client) {
      throw MacCapabilityError::failed(std::string("The calendar service couldn't open “") +
                                       textOf(e_source_get_display_name(source)) +
                                       "”: " + (error ? error->message : "no reason") + ".");
    }
    e_cal_client_set_default_timezone(client.get(), localZone());
    return clients_.emplace(key, std::move(client)).first->second.get();
  }

  // As connect(), but a calendar or list whose backend cannot open is left
  // out, said in the log, as a calendar store leaves out an account that is
  // offline: one broken shared calendar must not hide the others.
  ECalClient* connectOrSkip(ESource* source, ECalClientSourceType type) {
    try {
      return connect(source, type);
    } catch (const MacCapabilityError& error) {
      log::warning(log::domain::platform, std::string(error.what()) + " It is left out.");
      return nullptr;
    }
  }

  const std::string timeZone_;
  glib::ObjectPtr<ESourceRegistry> registry_;
  std::map<std::string, glib::ObjectPtr<ECalClient>, std::less<>> clients_;
  bool failureLogged_ = false;
};

}  // namespace

}  // namespace bv

extern "C" __attribute__((visibility("default"))) bv::EdsCalendarBackend* bv_eds_calendar_backend_new_v1(
    const bv::ModuleHost* host, const char* timeZone) {
  bv::log::setSink(host->log);
  return new bv::EdsCalendarStore(timeZone);
}
