#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/linux/glib/glib_ptr.h"

namespace bv::portal {

inline constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kDesktopPath = "/org/freedesktop/portal/desktop";

// How a request to the desktop portal ended.
struct Answer {
  enum class End {
    // The portal's Response: granted, declined by the user, or refused.
    granted,
    declined,
    refused,
    // The call itself failed (`noPortal`: nobody serves that interface).
    failed,
    // No Response within the time limit.
    unanswered,
    // The portal left the bus while the request waited.
    portalGone,
  };
  End end = End::failed;
  // The Response's results (a{sv}); empty unless the portal answered.
  glib::VariantPtr results;
  // The error of a failed call.
  std::string detail;
  bool noPortal = false;
};

// One call of a portal method that answers through a Request object: the
// Response on the request's path is followed from before the call, the
// portal's name owner is watched, and the wait is bounded. The parent
// window, when given, is exported first and stays exported until the
// request ends. `answered` runs once on the default main context, unless
// the request is dropped first, which closes it on the portal. Main thread.
class Request {
 public:
  struct Call {
    const char* interface;
    const char* method;
    // The arguments, given the parent window's identifier ("" without
    // one) and the handle token the options must carry. Floating.
    std::function<GVariant*(const std::string& parent, const std::string& token)> arguments;
    std::chrono::milliseconds limit;
    // The window the portal shows its dialogs for; none may be given.
    GtkWindow* parent = nullptr;
  };

  static std::unique_ptr<Request> start(GDBusConnection* bus, Call call, std::function<void(Answer)> answered);
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  struct State;

 private:
  explicit Request(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Whether a failed call means that nobody serves the interface on the bus:
// no portal frontend, or one without that interface.
bool meansNoPortal(const GError* error);

// The part of a request or session path that names the connection.
std::string senderPathElement(GDBusConnection* bus);

// A time limit as a log line or a sentence names it: "300 ms", "30 s".
std::string limitText(std::chrono::milliseconds limit);

// An a{sv} of the given entries. Floating.
GVariant* vardict(std::initializer_list<std::pair<const char*, GVariant*>> entries);

}  // namespace bv::portal
