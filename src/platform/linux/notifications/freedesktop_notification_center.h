#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/concurrency/main_queue.h"
#include "platform/services/user_notification_center.h"

namespace bv {

namespace glib {
class ContextThread;
}

struct FreedesktopNotificationOptions {
  // Empty: the session bus.
  std::string sessionBusAddress = {};
  std::string appName = "Brivanta";
  // Empty: the server takes the icon of the desktop entry.
  std::string appIcon = {};
  std::string desktopEntry = "com.brivanta.mac";
};

// Notifications through the desktop's org.freedesktop.Notifications service.
// Each notification carries its category's actions as buttons; the user's
// answer (ActionInvoked) comes back on the main queue with the category and
// user info of the notification it answers. Bodies go out escaped: the
// server may read markup in them. Without a notification server nothing is
// shown, one record says so, and nothing else fails. Its bus connection and
// thread wait for start(): what is asked before waits with them, in order,
// and goes out once. No call waits for the bus.
class FreedesktopNotificationCenter final : public UserNotificationCenter {
 public:
  explicit FreedesktopNotificationCenter(MainQueue& queue, FreedesktopNotificationOptions options = {});
  ~FreedesktopNotificationCenter() override;
  FreedesktopNotificationCenter(const FreedesktopNotificationCenter&) = delete;
  FreedesktopNotificationCenter& operator=(const FreedesktopNotificationCenter&) = delete;

  // Opens the bus on a thread of its own and sends what waited; a second
  // call does nothing.
  void start();
  // Returns once what was asked before is written to the bus (starting the
  // center if it waits); part of quitting, which ends the process soon after.
  void flush();

  void setCategories(std::vector<NotificationCategory> categories) override;
  // The desktop asks nobody: there is nothing to request.
  void requestAuthorization() override;
  void add(UserNotificationRequest request) override;
  void setResponseHandler(ResponseHandler handler) override;
  // Closes it on the server (CloseNotification).
  void remove(const std::string& identifier) override;
  // The server's refusal, or that none answers, comes back as the failure.
  void add(UserNotificationRequest request, Posted done) override;
  // Granted while a notification server owns its name on the bus.
  void checkPermission(std::function<void(bool granted)> done) override;

  // Whether a notification server answered on the bus when last asked.
  bool serverAvailable() const;

  struct Shared;

 private:
  // Runs `work` on the center's thread, after what was asked before; before
  // start() it waits.
  void onThread(std::function<void()> work);

  std::shared_ptr<Shared> shared_;
  std::mutex threadMutex_;  // guards thread_ and waiting_
  std::unique_ptr<glib::ContextThread> thread_;
  std::vector<std::function<void()>> waiting_;
};

}  // namespace bv
