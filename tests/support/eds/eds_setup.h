#pragma once

#include <gtest/gtest.h>
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/glib/glib_ptr.h"
#include "support/eventually.h"

namespace bv::test {

// How long the services may take to show a source on a busy machine: only
// a broken test waits this long.
inline constexpr std::chrono::seconds kEdsPatience{120};

// The client type that opens a source made with `extension`.
inline ECalClientSourceType clientTypeOf(const char* extension) {
  return std::string(extension) == E_SOURCE_EXTENSION_TASK_LIST ? E_CAL_CLIENT_SOURCE_TYPE_TASKS
                                                                : E_CAL_CLIENT_SOURCE_TYPE_EVENTS;
}

// Sets up calendars from the test's side, as another program would.
struct EdsSetup {
  EdsSetup() {
    glib::ErrorPtr error;
    registry.reset(e_source_registry_new_sync(nullptr, glib::out(error)));
    EXPECT_TRUE(registry) << (error ? error->message : "");
    // The registry owns its bus name before it has loaded the built-in
    // sources; a source added under "local-stub" before then is held back
    // as an orphan until it has.
    EXPECT_TRUE(registry && test::eventually([&] { return has("local-stub"); }, kEdsPatience))
        << "the registry never loaded its built-in sources";
    // The factory learns of them on its own time, as of every source.
    for (const auto& [uid, type] : {std::pair("system-calendar", E_CAL_CLIENT_SOURCE_TYPE_EVENTS),
                                    std::pair("system-task-list", E_CAL_CLIENT_SOURCE_TYPE_TASKS)}) {
      EXPECT_TRUE(registry && test::eventually([&] { return tryClient(uid, type) != nullptr; }, kEdsPatience))
          << "the calendar factory never opened " << uid << ": " << lastConnectError;
    }
  }

  bool has(const std::string& uid) {
    return glib::ObjectPtr<ESource>(e_source_registry_ref_source(registry.get(), uid.c_str())) != nullptr;
  }

  // A new local calendar or task list; its uid, once the registry lists it
  // and the calendar factory opens it (a source with a backend that does
  // not exist never opens: `opens` false).
  std::string addSource(const std::string& name, const char* extension, const char* backend = "local",
                        bool selected = true, bool opens = true) {
    glib::ErrorPtr error;
    glib::ObjectPtr<ESource> source(e_source_new(nullptr, nullptr, glib::out(error)));
    e_source_set_display_name(source.get(), name.c_str());
    e_source_selectable_set_selected(E_SOURCE_SELECTABLE(e_source_get_extension(source.get(), extension)), selected);
    e_source_set_parent(source.get(), "local-stub");
    e_source_backend_set_backend_name(E_SOURCE_BACKEND(e_source_get_extension(source.get(), extension)), backend);
    EXPECT_TRUE(e_source_registry_commit_source_sync(registry.get(), source.get(), nullptr, glib::out(error)))
        << (error ? error->message : "");
    const std::string uid = e_source_get_uid(source.get());
    // The commit waits for the service's answer for two seconds at most; the
    // source is in the registry (which the store's registry is, the same
    // object in one process) once the service has exported it.
    EXPECT_TRUE(test::eventually([&] { return has(uid); }, kEdsPatience)) << "the registry never saw " << name;
    // The factory hears of the source from the registry on its own time: a
    // client asked for it before then is told there is no such source.
    if (opens) {
      EXPECT_TRUE(test::eventually([&] { return tryClient(uid, clientTypeOf(extension)) != nullptr; }, kEdsPatience))
          << "the calendar factory never opened " << name << ": " << lastConnectError;
    }
    return uid;
  }

  // Shows or hides a calendar, as the user does in the calendar app.
  void setSelected(const std::string& uid, bool selected) {
    glib::ObjectPtr<ESource> source(e_source_registry_ref_source(registry.get(), uid.c_str()));
    ASSERT_TRUE(source) << uid;
    e_source_selectable_set_selected(
        E_SOURCE_SELECTABLE(e_source_get_extension(source.get(), E_SOURCE_EXTENSION_CALENDAR)), selected);
    glib::ErrorPtr error;
    EXPECT_TRUE(e_source_registry_commit_source_sync(registry.get(), source.get(), nullptr, glib::out(error)))
        << (error ? error->message : "");
  }

  ECalClient* client(const std::string& uid, ECalClientSourceType type) {
    if (!has(uid)) {
      ADD_FAILURE() << "no source " << uid << " in the registry";
      return nullptr;
    }
    ECalClient* opened = tryClient(uid, type);
    EXPECT_TRUE(opened) << lastConnectError;
    return opened;
  }

  // The source's client, kept once it opens; none, with the reason in
  // lastConnectError, while it does not.
  ECalClient* tryClient(const std::string& uid, ECalClientSourceType type) {
    auto& client = clients[uid];
    if (client) return client.get();
    glib::ObjectPtr<ESource> source(e_source_registry_ref_source(registry.get(), uid.c_str()));
    if (!source) {
      lastConnectError = "no source " + uid + " in the registry";
      return nullptr;
    }
    glib::ErrorPtr error;
    client.reset(E_CAL_CLIENT(e_cal_client_connect_sync(source.get(), type, 1, nullptr, glib::out(error))));
    if (!client) lastConnectError = error ? error->message : "no reason";
    return client.get();
  }

  void addEvent(const std::string& uid, const std::string& ics) {
    ECalClient* calendar = client(uid, E_CAL_CLIENT_SOURCE_TYPE_EVENTS);
    ASSERT_TRUE(calendar);
    glib::ObjectPtr<ICalComponent> component(i_cal_component_new_from_string(ics.c_str()));
    ASSERT_TRUE(component) << ics;
    glib::ErrorPtr error;
    gchar* created = nullptr;
    EXPECT_TRUE(e_cal_client_create_object_sync(calendar, component.get(), E_CAL_OPERATION_FLAG_NONE, &created, nullptr,
                                                glib::out(error)))
        << (error ? error->message : "");
    g_free(created);
  }

  // Every object of a calendar or list as iCalendar text.
  std::vector<std::string> objects(const std::string& uid, ECalClientSourceType type) {
    ECalClient* calendar = client(uid, type);
    GSList* found = nullptr;
    glib::ErrorPtr error;
    std::vector<std::string> out;
    if (!calendar) return out;
    if (!e_cal_client_get_object_list_sync(calendar, "#t", &found, nullptr, glib::out(error))) {
      ADD_FAILURE() << (error ? error->message : "");
      return out;
    }
    for (GSList* item = found; item; item = item->next) {
      gchar* text = i_cal_component_as_ical_string(static_cast<ICalComponent*>(item->data));
      out.emplace_back(text);
      g_free(text);
    }
    e_util_free_nullable_object_slist(found);
    return out;
  }

  glib::ObjectPtr<ESourceRegistry> registry;
  std::map<std::string, glib::ObjectPtr<ECalClient>> clients;
  std::string lastConnectError;
};

}  // namespace bv::test
