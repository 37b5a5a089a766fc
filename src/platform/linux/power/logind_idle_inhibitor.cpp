#include "platform/linux/power/logind_idle_inhibitor.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include "platform/linux/glib/bus_connection.h"

namespace bv {

namespace {

constexpr int kCallTimeoutMs = 5000;

struct Outcome {
  UniqueFd fd;
  std::string failure;
};

Outcome inhibit(const std::string& address, const std::string& reason) {
  Outcome out;
  auto bus = glib::openBus(address, G_BUS_TYPE_SYSTEM, out.failure);
  if (!bus) {
    out.failure = "no system bus: " + out.failure;
    return out;
  }
  GError* error = nullptr;
  GUnixFDList* fds = nullptr;
  glib::VariantPtr reply(g_dbus_connection_call_with_unix_fd_list_sync(
      bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
      g_variant_new("(ssss)", "idle", "Brivanta", reason.c_str(), "block"), G_VARIANT_TYPE("(h)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &fds, nullptr, &error));
  glib::ObjectPtr<GUnixFDList> fdList(fds);
  if (reply) {
    gint32 index = -1;
    g_variant_get(reply.get(), "(h)", &index);
    if (fdList && index >= 0 && index < g_unix_fd_list_get_length(fdList.get())) {
      // A duplicate of ours; the list closes its own copy.
      out.fd = UniqueFd(g_unix_fd_list_get(fdList.get(), index, &error));
      if (out.fd) return out;
    } else {
      out.failure = "logind answered without a descriptor";
      return out;
    }
  }
  out.failure = std::string("logind refused the idle inhibitor: ") + (error ? error->message : "no answer");
  if (error) g_error_free(error);
  return out;
}

}  // namespace

LogindIdleInhibitor::LogindIdleInhibitor(std::string systemBusAddress) : address_(std::move(systemBusAddress)) {}

LogindIdleInhibitor::ID LogindIdleInhibitor::create(const std::string& reason) {
  // The call is made without the lock: releases need not wait for logind.
  Outcome outcome = inhibit(address_, reason);
  std::lock_guard lock(mutex_);
  if (!outcome.fd) {
    lastFailure_ = std::move(outcome.failure);
    return 0;
  }
  ID id = nextID_++;
  if (nextID_ == 0) nextID_ = 1;
  held_.insert_or_assign(id, std::move(outcome.fd));
  return id;
}

void LogindIdleInhibitor::release(ID id) {
  UniqueFd closing;
  std::lock_guard lock(mutex_);
  if (auto it = held_.find(id); it != held_.end()) {
    closing = std::move(it->second);
    held_.erase(it);
  }
}

std::size_t LogindIdleInhibitor::held() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

std::string LogindIdleInhibitor::lastFailure() const {
  std::lock_guard lock(mutex_);
  return lastFailure_;
}

}  // namespace bv
