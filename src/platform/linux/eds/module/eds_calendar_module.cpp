// The calendar store's Evolution Data Server side, built as the module
// brivanta-eds.so: only this file links libecal and libedataserver.

#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include "core/log/log.h"
#include "core/time/local_zone.h"
#include "localtools/desktop/mac_capability_error.h"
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

using ComponentPtr = glib::ObjectPtr<ICalComponent>;
using TimePtr = glib::ObjectPtr<ICalTime>;

// The service expands with its own idea of floating times and all-day
// events; they are placed in the user's zone here, so the expansion is asked
// for this much more on each side and the store keeps what overlaps.
constexpr time_t kExpansionSlack = 2 * 86400;

WallClock wallClockOf(ICalTime* time) {
  return WallClock{i_cal_time_get_year(time), i_cal_time_get_month(time),  i_cal_time_get_day(time),
                   i_cal_time_get_hour(time), i_cal_time_get_minute(time), i_cal_time_get_second(time)};
}

// How an event's times are written: a day, a wall clock of the user's zone
// (floating), or an instant (UTC or a zone of its own).
enum class TimeKind { day, floating, instant };

TimeKind kindOf(ICalTime* time) {
  if (i_cal_time_is_date(time)) return TimeKind::day;
  if (i_cal_time_is_utc(time) || i_cal_time_get_timezone(time)) return TimeKind::instant;
  return TimeKind::floating;
}

// The length of an event, which each of its occurrences keeps: whole days
// for an all-day event, else the exact time between its start and end as
// instants (an event across a change of summer time included).
struct EventSpan {
  TimeKind kind = TimeKind::instant;
  int days = 0;
  std::chrono::seconds length{0};
};

Date instantOf(ICalTime* time, TimeKind kind, const LocalZone& zone) {
  WallClock wall = wallClockOf(time);
  switch (kind) {
    case TimeKind::day: wall.hour = wall.minute = wall.second = 0; return zone.instant(wall);
    case TimeKind::floating: return zone.instant(wall);
    case TimeKind::instant: break;
  }
  if (i_cal_time_is_utc(time)) return LocalZone::fixed(0).instant(wall);
  return toDate(i_cal_time_as_timet_with_zone(time, i_cal_time_get_timezone(time)));
}

EventSpan spanOf(ICalComponent* component, const LocalZone& zone) {
  EventSpan span;
  const TimePtr start(i_cal_component_get_dtstart(component));
  // libical gives the end from DTEND, else from DTSTART and DURATION.
  const TimePtr end(i_cal_component_get_dtend(component));
  if (!start || i_cal_time_is_null_time(start.get())) return span;
  span.kind = kindOf(start.get());
  const bool hasEnd = end && !i_cal_time_is_null_time(end.get());
  if (span.kind == TimeKind::day) {
    using namespace std::chrono;
    const auto dayOf = [](ICalTime* t) {
      return sys_days{year{i_cal_time_get_year(t)} / i_cal_time_get_month(t) / i_cal_time_get_day(t)};
    };
    span.days = hasEnd ? static_cast<int>((dayOf(end.get()) - dayOf(start.get())).count()) : 1;
    if (span.days < 1) span.days = 1;
    return span;
  }
  const bool hasDuration =
      !glib::ObjectPtr<ICalProperty>(i_cal_component_get_first_property(component, I_CAL_DTEND_PROPERTY)) &&
      glib::ObjectPtr<ICalProperty>(i_cal_component_get_first_property(component, I_CAL_DURATION_PROPERTY));
  if (hasDuration) {
    // Its days and weeks are days of the calendar, its hours, minutes and
    // seconds exact (libical would add them all to the wall clock).
    const glib::ObjectPtr<ICalDuration> duration(i_cal_component_get_duration(component));
    const int days =
        static_cast<int>(i_cal_duration_get_weeks(duration.get()) * 7 + i_cal_duration_get_days(duration.get()));
    const TimePtr shifted(i_cal_time_clone(start.get()));
    i_cal_time_adjust(shifted.get(), days, 0, 0, 0);
    span.length = std::chrono::duration_cast<std::chrono::seconds>(instantOf(shifted.get(), span.kind, zone) -
                                                                   instantOf(start.get(), span.kind, zone)) +
                  std::chrono::seconds(i_cal_duration_get_hours(duration.get()) * 3600 +
                                       i_cal_duration_get_minutes(duration.get()) * 60 +
                                       i_cal_duration_get_seconds(duration.get()));
    if (i_cal_duration_is_neg(duration.get())) span.length = std::chrono::seconds(0);
  } else if (hasEnd) {
    const TimeKind endKind = kindOf(end.get());
    span.length = std::chrono::duration_cast<std::chrono::seconds>(
        instantOf(end.get(), endKind == TimeKind::day ? TimeKind::floating : endKind, zone) -
        instantOf(start.get(), span.kind, zone));
  }
  if (span.length.count() < 0) span.length = std::chrono::seconds(0);
  return span;
}

std::optional<time_t> recurrenceOf(ICalComponent* component) {
  if (!glib::ObjectPtr<ICalProperty>(i_cal_component_get_first_property(component, I_CAL_RECURRENCEID_PROPERTY))) {
    return std::nullopt;
  }
  const TimePtr id(i_cal_component_get_recurrenceid(component));
  if (!id || i_cal_time_is_null_time(id.get())) return std::nullopt;
  return i_cal_time_as_timet_with_zone(id.get(), i_cal_time_get_timezone(id.get()));
}

// The spans of one event: its master's and those of occurrences that were
// changed on their own, by the occurrence they replace.
struct EventSpans {
  std::optional<EventSpan> master;
  std::map<time_t, EventSpan> detached;
};

struct InstanceSink {
  ECalClient* client;
  std::string calendarTitle;
  const LocalZone* zone;
  std::vector<MacEventRecord>* records;
  std::map<std::string, EventSpans> spans;  // by the event's uid

  // What the service stores for the event, asked once per event.
  const EventSpans& spansOf(const std::string& uid) {
    if (const auto found = spans.find(uid); found != spans.end()) return found->second;
    EventSpans out;
    GSList* objects = nullptr;
    glib::ErrorPtr error;
    if (e_cal_client_get_objects_for_uid_sync(client, uid.c_str(), &objects, nullptr, glib::out(error))) {
      for (GSList* item = objects; item; item = item->next) {
        ICalComponent* stored = e_cal_component_get_icalcomponent(E_CAL_COMPONENT(item->data));
        if (const auto id = recurrenceOf(stored)) {
          out.detached.emplace(*id, spanOf(stored, *zone));
        } else {
          out.master = spanOf(stored, *zone);
        }
      }
      g_slist_free_full(objects, g_object_unref);
    } else {
      log::warning(log::domain::platform, "the calendar service did not give the event of an occurrence in “" +
                                              calendarTitle + "” (" + (error ? error->message : "no reason") +
                                              "); its end is taken as the service gives it");
    }
    return spans.emplace(uid, std::move(out)).first->second;
  }
};

gboolean addInstance(ICalComponent* component, ICalTime* start, ICalTime* end, gpointer data, GCancellable*, GError**) {
  auto& sink = *static_cast<InstanceSink*>(data);
  const EventSpans& spans = sink.spansOf(textOf(i_cal_component_get_uid(component)));
  const auto id = recurrenceOf(component);
  const auto detached = id ? spans.detached.find(*id) : spans.detached.end();
  std::optional<EventSpan> span = detached != spans.detached.end() ? std::optional(detached->second) : spans.master;
  MacEventRecord record;
  record.calendarTitle = sink.calendarTitle;
  record.title = textOf(i_cal_component_get_summary(component));
  if (span) {
    record.allDay = span->kind == TimeKind::day;
    // A floating or all-day occurrence keeps its wall clock, whatever zone
    // the service gave it.
    record.start = instantOf(start, span->kind == TimeKind::instant ? kindOf(start) : span->kind, *sink.zone);
    if (record.allDay) {
      using namespace std::chrono;
      const sys_days last =
          sys_days{year{i_cal_time_get_year(start)} / i_cal_time_get_month(start) / i_cal_time_get_day(start)} +
          days{span->days};
      const year_month_day ymd{last};
      record.end = sink.zone->instant(WallClock{static_cast<int>(ymd.year()),
                                                static_cast<int>(static_cast<unsigned>(ymd.month())),
                                                static_cast<int>(static_cast<unsigned>(ymd.day())), 0, 0, 0});
    } else {
      record.end = record.start + span->length;
    }
  } else {
    record.allDay = i_cal_time_is_date(start) != 0;
    record.start = instantOf(start, kindOf(start), *sink.zone);
    record.end = instantOf(end, kindOf(end), *sink.zone);
  }
  record.location = optionalText(i_cal_component_get_location(component));
  record.attendeeCount = i_cal_component_count_properties(component, I_CAL_ATTENDEE_PROPERTY);
  record.notes = optionalText(i_cal_component_get_description(component));
  sink.records->push_back(std::move(record));
  return TRUE;
}

// The due date: a day, or the due instant in UTC. The instant is the wall
// clock less the offset it was given with, so either pass of a repeated
// hour is kept.
TimePtr dueTime(const MacDueComponents& due, const LocalZone& zone) {
  if (!due.hour || !due.minute) {
    TimePtr day(i_cal_time_new_null_time());
    i_cal_time_set_date(day.get(), due.year, due.month, due.day);
    i_cal_time_set_is_date(day.get(), TRUE);
    return day;
  }
  const WallClock wall{due.year, due.month, due.day, *due.hour, *due.minute, 0};
  const Date instant = due.utcOffsetSeconds ? LocalZone::fixed(*due.utcOffsetSeconds).instant(wall)
                                            : LocalZone::named(due.timeZone.value_or("")).value_or(zone).instant(wall);
  return TimePtr(i_cal_time_new_from_timet_with_zone(toTime(instant), FALSE, i_cal_timezone_get_utc_timezone()));
}

// The service's error when the calendar or list did not take the component.
glib::ErrorPtr save(ECalClient* client, ICalComponent* component) {
  glib::ErrorPtr error;
  gchar* uid = nullptr;
  if (!e_cal_client_create_object_sync(client, component, E_CAL_OPERATION_FLAG_NONE, &uid, nullptr, glib::out(error))) {
    if (!error) g_set_error_literal(glib::out(error), G_IO_ERROR, G_IO_ERROR_FAILED, "no reason");
    return error;
  }
  g_free(uid);
  return {};
}

std::string reasonOf(const glib::ErrorPtr& error) { return error ? error->message : "no reason"; }

// One call to the bus itself; none, with the reason in the log, on failure.
GVariant* callBus(GDBusConnection* bus, const char* method, GVariant* arguments, const GVariantType* reply,
                  const char* name) {
  glib::ErrorPtr error;
  GVariant* answer =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                                  arguments, reply, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, glib::out(error));
  if (!answer) {
    log::info(log::domain::platform,
              std::string("the calendar service's ") + name + " does not answer (" + reasonOf(error) + ")");
  }
  return answer;
}

// Whether the service's part answers on the session bus: running, or started
// now by the bus where it is installed for that. Never gives the bus's
// error text to anyone but the log.
bool busNameAnswers(const char* name) {
  glib::ErrorPtr error;
  glib::ObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, glib::out(error)));
  if (!bus) {
    log::warning(log::domain::platform, "no session bus for the calendar service (" + reasonOf(error) + ")");
    return false;
  }
  // Asked first: the bus refuses to start a name it has no service file
  // for, even while a program owns it.
  if (GVariant* owned = callBus(bus.get(), "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), name)) {
    gboolean has = FALSE;
    g_variant_get(owned, "(b)", &has);
    g_variant_unref(owned);
    if (has) return true;
  }
  GVariant* started =
      callBus(bus.get(), "StartServiceByName", g_variant_new("(su)", name, 0u), G_VARIANT_TYPE("(u)"), name);
  if (!started) return false;
  g_variant_unref(started);
  return true;
}

// The calendar is switched on: shown in the user's calendar app, not only
// enabled.
bool selected(ESource* source) {
  if (!e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR)) return false;
  return e_source_selectable_get_selected(
             E_SOURCE_SELECTABLE(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR))) != FALSE;
}

// Access counts as granted while the source registry answers on the session
// bus; recurring events come expanded by the calendar service.
class EdsCalendarStore final : public EdsCalendarBackend {
 public:
  explicit EdsCalendarStore(LocalZone zone) : zone_(std::move(zone)) {}

  bool answers() override { return serviceAnswers() && sources() != nullptr; }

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
      InstanceSink sink{client, textOf(e_source_get_display_name(source)), &zone_, &records, {}};
      e_cal_client_generate_instances_sync(client, toTime(from) - kExpansionSlack, toTime(to) + kExpansionSlack,
                                           nullptr, addInstance, &sink);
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
    // The default falls back on the built-in list, which the library
    // insists on (loudly) where the service has not loaded it.
    if (!registry || !has(registry, "system-task-list")) return std::nullopt;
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
      const TimePtr due = dueTime(*draft.due, zone_);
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
    if (const glib::ErrorPtr error = save(client, todo.get())) {
      log::warning(log::domain::platform, "the reminder list “" + textOf(e_source_get_display_name(source.get())) +
                                              "” did not take a reminder (" + reasonOf(error) + ")");
      requireService();
      throw MacCapabilityError::failed("The reminder list didn’t take the reminder.");
    }
  }

  std::optional<MacCalendarInfo> calendarHolding(const std::string& uid) override {
    ESourceRegistry* registry = requireService();
    SourceList list{e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_CALENDAR)};
    for (GList* item = list.list; item; item = item->next) {
      auto* source = E_SOURCE(item->data);
      ECalClient* const client = connectOrSkip(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS);
      if (client && holds(client, uid)) return infoOf(source);
    }
    return std::nullopt;
  }

  DeadlineCalendars deadlineCalendars() override {
    ESourceRegistry* registry = requireService();
    DeadlineCalendars out;
    SourceList list{e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_CALENDAR)};
    for (GList* item = list.list; item; item = item->next) {
      auto* source = E_SOURCE(item->data);
      if (!selected(source)) continue;
      ECalClient* const client = connectOrSkip(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS);
      if (!client || e_client_is_readonly(E_CLIENT(client))) continue;
      out.switchedOn.push_back(infoOf(source));
    }
    // The others, disabled ones too: a choice among them is switched off,
    // not deleted.
    SourceList all{e_source_registry_list_sources(registry, E_SOURCE_EXTENSION_CALENDAR)};
    for (GList* item = all.list; item; item = item->next) {
      std::string id = textOf(e_source_get_uid(E_SOURCE(item->data)));
      if (std::none_of(out.switchedOn.begin(), out.switchedOn.end(),
                       [&](const MacCalendarInfo& calendar) { return calendar.id == id; })) {
        out.switchedOff.push_back(std::move(id));
      }
    }
    // As with the task list, only where the built-in calendar is loaded.
    if (has(registry, "system-calendar")) {
      glib::ObjectPtr<ESource> fallback(e_source_registry_ref_default_calendar(registry));
      if (fallback) out.defaultID = textOf(e_source_get_uid(fallback.get()));
    }
    if (out.defaultID && std::none_of(out.switchedOn.begin(), out.switchedOn.end(),
                                      [&](const MacCalendarInfo& calendar) { return calendar.id == *out.defaultID; })) {
      out.defaultID.reset();
    }
    return out;
  }

  DeadlineInCalendar addRunDeadline(const std::string& uid, const std::string& title, Date deadline,
                                    const std::optional<std::string>& runURL, const std::optional<std::string>& notes,
                                    const std::optional<std::string>& calendarID) override {
    // The event may have been added before, from this run or an earlier one
    // of the app, and moved to another calendar since.
    if (auto holding = calendarHolding(uid)) return {std::move(*holding), false};
    const std::string chosen = deadlineCalendar(deadlineCalendars(), calendarID);
    glib::ObjectPtr<ESource> source(e_source_registry_ref_source(requireService(), chosen.c_str()));
    if (!source) throw CalendarExportError(CalendarExportError::Case::noCalendar);
    ECalClient* const client = connect(source.get(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS);
    ComponentPtr event(i_cal_component_new_vevent());
    i_cal_component_set_uid(event.get(), uid.c_str());
    i_cal_component_set_summary(event.get(), title.c_str());
    const TimePtr start(
        i_cal_time_new_from_timet_with_zone(toTime(deadline), FALSE, i_cal_timezone_get_utc_timezone()));
    const TimePtr end(
        i_cal_time_new_from_timet_with_zone(toTime(deadline) + 1800, FALSE, i_cal_timezone_get_utc_timezone()));
    i_cal_component_set_dtstart(event.get(), start.get());
    i_cal_component_set_dtend(event.get(), end.get());
    if (notes) i_cal_component_set_description(event.get(), notes->c_str());
    if (runURL) i_cal_component_take_property(event.get(), i_cal_property_new_url(runURL->c_str()));
    if (const glib::ErrorPtr error = save(client, event.get())) {
      log::warning(log::domain::platform, "the calendar “" + textOf(e_source_get_display_name(source.get())) +
                                              "” did not take a run's deadline (" + reasonOf(error) + ")");
      requireService();
      throw CalendarExportError(CalendarExportError::Case::notSaved);
    }
    return {infoOf(source.get()), true};
  }

  void close() override {
    clients_.clear();
    registry_.reset();
  }

 private:
  // Whether both parts of the service answer (see busNameAnswers()).
  static bool serviceAnswers() {
    return busNameAnswers("org.gnome.evolution.dataserver.Sources5") &&
           busNameAnswers("org.gnome.evolution.dataserver.Calendar8");
  }

  static bool has(ESourceRegistry* registry, const char* uid) {
    return glib::ObjectPtr<ESource>(e_source_registry_ref_source(registry, uid)) != nullptr;
  }

  // The registry of a service that answers now, else CalendarExportError:
  // a service stopped since the registry was made leaves it with the
  // sources it had, and each call would fail on its own.
  ESourceRegistry* requireService() {
    if (!serviceAnswers()) {
      close();
      throw CalendarExportError(CalendarExportError::Case::accessDenied);
    }
    ESourceRegistry* registry = sources();
    if (!registry) throw CalendarExportError(CalendarExportError::Case::accessDenied);
    return registry;
  }

  // The registry, made on first use; none while the service does not answer.
  ESourceRegistry* sources() {
    if (registry_) return registry_.get();
    // Made without the service, the registry would be empty, not failed, and
    // the library's defaults would complain that it lacks its own calendars.
    if (!serviceAnswers()) return nullptr;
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

  // The client of a calendar or list, opened on first use.
  ECalClient* connect(ESource* source, ECalClientSourceType type) {
    const std::string key = std::to_string(type) + ":" + textOf(e_source_get_uid(source));
    if (const auto found = clients_.find(key); found != clients_.end()) return found->second.get();
    glib::ErrorPtr error;
    glib::ObjectPtr<ECalClient> client(
        E_CAL_CLIENT(e_cal_client_connect_sync(source, type, kConnectSeconds, nullptr, glib::out(error))));
    if (!client) {
      const std::string name = textOf(e_source_get_display_name(source));
      log::warning(log::domain::platform,
                   "the calendar service couldn't open “" + name + "” (" + reasonOf(error) + ")");
      if (!serviceAnswers()) {
        close();
        throw CalendarExportError(CalendarExportError::Case::accessDenied);
      }
      throw MacCapabilityError::failed("The calendar service couldn’t open “" + name +
                                       "”. Check its account in the desktop’s online accounts.");
    }
    // Floating times and days are placed in the user's zone by this module,
    // never by libical's table, which lacks fixed offsets.
    e_cal_client_set_default_timezone(client.get(), i_cal_timezone_get_utc_timezone());
    return clients_.emplace(key, std::move(client)).first->second.get();
  }

  // Whether the calendar holds an event with this UID. A calendar that
  // cannot be read is said in the log and counts as not holding it.
  static bool holds(ECalClient* client, const std::string& uid) {
    ICalComponent* found = nullptr;
    glib::ErrorPtr error;
    if (e_cal_client_get_object_sync(client, uid.c_str(), nullptr, &found, nullptr, glib::out(error))) {
      g_clear_object(&found);
      return true;
    }
    if (error && !g_error_matches(error.get(), E_CAL_CLIENT_ERROR, E_CAL_CLIENT_ERROR_OBJECT_NOT_FOUND)) {
      log::warning(log::domain::platform, std::string("a calendar could not be searched for an event (") +
                                              error->message + "); it counts as not holding it");
    }
    return false;
  }

  // As connect(), but a calendar or list whose backend cannot open is left
  // out, said in the log, as a calendar store leaves out an account that is
  // offline: one broken shared calendar must not hide the others.
  ECalClient* connectOrSkip(ESource* source, ECalClientSourceType type) {
    try {
      return connect(source, type);
    } catch (const MacCapabilityError&) {
      log::info(log::domain::platform, "“" + textOf(e_source_get_display_name(source)) + "” is left out");
      return nullptr;
    }
  }

  const LocalZone zone_;
  glib::ObjectPtr<ESourceRegistry> registry_;
  std::map<std::string, glib::ObjectPtr<ECalClient>, std::less<>> clients_;
  bool failureLogged_ = false;
};

}  // namespace

}  // namespace bv

extern "C" __attribute__((visibility("default"))) bv::EdsCalendarBackend* bv_eds_calendar_backend_new_v5(
    const bv::ModuleHost* host, const char* timeZone) {
  bv::log::setSink(host->log);
  auto zone = bv::LocalZone::named(timeZone ? timeZone : "");
  if (!zone) {
    bv::log::warning(bv::log::domain::platform, std::string("the time zone “") + (timeZone ? timeZone : "") +
                                                    "” is unknown; calendar days and floating times are in UTC");
    zone = bv::LocalZone::fixed(0);
  }
  return new bv::EdsCalendarStore(std::move(*zone));
}
