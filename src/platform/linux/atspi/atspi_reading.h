#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

#include "platform/linux/glib/glib_ptr.h"

namespace bv {

// One reading of the accessibility bus: its private connection and the
// limits on how long other applications may keep it waiting. Each call
// waits at most a short time; an application that once gave no answer in
// time is not asked again, and once the whole reading has taken too long
// no call is made at all: such reads give nothing. A stop ends the wait at
// once.
class AtspiReading {
 public:
  struct Limits {
    std::chrono::milliseconds perCall{1000};
    std::chrono::milliseconds total{10000};
  };

  // Opens the session bus, asks it for the accessibility bus and connects
  // to that. Null (with `failure` said) when either cannot be reached.
  static std::shared_ptr<AtspiReading> open(std::stop_token stop, Limits limits, std::string& failure);
  // A private connection to the accessibility bus, found through the
  // session bus; null (with `failure` said) when either cannot be reached.
  static glib::ObjectPtr<GDBusConnection> connect(std::stop_token stop, std::string& failure);
  // Whether the accessibility bus is switched on, asked on the session bus.
  static bool accessibilityEnabled(std::stop_token stop, std::string& failure);

  ~AtspiReading();
  AtspiReading(const AtspiReading&) = delete;
  AtspiReading& operator=(const AtspiReading&) = delete;

  // A method call; null where there is no answer (the answer's error, the
  // limits, a stop).
  glib::VariantPtr call(const std::string& service, const std::string& path, const char* interface, const char* method,
                        GVariant* arguments, const char* replyType);
  // A property's value (unboxed), or null.
  glib::VariantPtr property(const std::string& service, const std::string& path, const char* interface,
                            const char* name);
  // The process behind a name on the bus, as the bus daemon knows it.
  std::optional<std::int32_t> processOf(const std::string& service);

 private:
  AtspiReading(glib::ObjectPtr<GDBusConnection> bus, Limits limits, std::stop_token stop);
  // Whether `service` may still be asked; says so in the log the first time not.
  bool mayAsk(const std::string& service);

  glib::ObjectPtr<GDBusConnection> bus_;
  glib::ObjectPtr<GCancellable> cancellable_;
  const Limits limits_;
  const std::chrono::steady_clock::time_point deadline_;
  std::mutex mutex_;
  std::set<std::string> silent_;
  bool pastDeadline_ = false;
  // Last: unlinked before the cancellable goes.
  std::stop_callback<std::function<void()>> stopLink_;
};

}  // namespace bv
