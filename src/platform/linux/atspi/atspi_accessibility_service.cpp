/*
 * Serves accessibility requests over AT-SPI, and each request opens its own AtspiReading, a
 * private bus connection with its own deadline, through open(). open() logs why no bus was
 * reached, unless the request was stopped. Applications are found as the registry root's children
 * and matched to processes with the bus daemon's process ID lookup. activity_ starts following
 * window activity only after isTrusted has reached the bus, and application() passes its
 * last-active window to the element it makes.
 */
#include "platform/linux/atspi/atspi_accessibility_service.h"

#include <atspi/atspi-constants.h>

#include "core/log/log.h"
#include "platform/linux/atspi/atspi_element.h"

namespace bv {

namespace {

// Registered applications are looked at up to this many.
constexpr std::size_t kMaxApplications = 256;

struct Registered {
  std::string service;
  std::string path;
};

// Reads the registry's children as service and path pairs. It skips any child with an empty name
// or the null path, returns an empty list when the registry does not answer, and keeps at most
// kMaxApplications.
std::vector<Registered> registeredApplications(AtspiReading& reading) {
  std::vector<Registered> out;
  auto reply = reading.call(ATSPI_DBUS_NAME_REGISTRY, ATSPI_DBUS_PATH_ROOT, ATSPI_DBUS_INTERFACE_ACCESSIBLE,
                            "GetChildren", nullptr, "(a(so))");
  if (!reply) return out;
  GVariantIter* iter = nullptr;
  const gchar* service = nullptr;
  const gchar* path = nullptr;
  g_variant_get(reply.get(), "(a(so))", &iter);
  while (out.size() < kMaxApplications && g_variant_iter_next(iter, "(&s&o)", &service, &path)) {
    if (*service && std::string_view(path) != ATSPI_DBUS_PATH_NULL) out.push_back({service, path});
  }
  g_variant_iter_free(iter);
  return out;
}

}  // namespace

std::shared_ptr<AtspiReading> AtspiAccessibilityService::open(std::stop_token stop) {
  std::string failure;
  auto reading = AtspiReading::open(stop, limits_, failure);
  if (!reading && !stop.stop_requested()) {
    log::warning(log::domain::computeruse,
                 "the accessibility bus cannot be reached (" + failure + "); computer use reads nothing");
  }
  return reading;
}

bool AtspiAccessibilityService::isTrusted(std::stop_token stop) {
  std::string failure;
  if (!AtspiReading::accessibilityEnabled(stop, failure)) {
    if (!failure.empty() && !stop.stop_requested()) {
      log::info(log::domain::computeruse,
                "the accessibility status cannot be read (" + failure + "); computer use counts it as off");
    }
    return false;
  }
  // A switched-on bus that cannot be opened still counts as untrusted, and in that case window
  // activity is not followed.
  if (!open(stop)) return false;
  activity_.follow(std::move(stop));
  return true;
}

std::vector<RunningAppChoice> AtspiAccessibilityService::runningApplications(std::stop_token stop) {
  std::vector<RunningAppChoice> out;
  auto reading = open(std::move(stop));
  if (!reading) return out;
  for (const auto& app : registeredApplications(*reading)) {
    // An application whose process cannot be found is left out of the list.
    const auto pid = reading->processOf(app.service);
    if (!pid) continue;
    AtspiElement element(reading, app.service, app.path);
    // Only applications with a window are ones a person works in.
    if (element.childCount() == 0) continue;
    // An application without a title is listed with an empty name.
    out.push_back({*pid, element.title().value_or("")});
  }
  return out;
}

std::shared_ptr<AccessibleApplication> AtspiAccessibilityService::application(std::int32_t pid, std::stop_token stop) {
  auto reading = open(std::move(stop));
  if (reading) {
    for (const auto& app : registeredApplications(*reading)) {
      // The first registered connection of the process wins.
      if (reading->processOf(app.service) == pid) {
        return std::make_shared<AtspiElement>(reading, app.service, app.path, activity_.lastActive(app.service));
      }
    }
  }
  // No such application: an element that reads nothing.
  return std::make_shared<AtspiElement>(reading, std::string(), std::string());
}

}  // namespace bv
