#include "platform/linux/portal/portal_screen_capture.h"

#include <gdk/gdk.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "core/concurrency/main_thread.h"
#include "core/log/log.h"
#include "core/text/case.h"
#include "evidence/evidence_file_kinds.h"
#include "evidence/evidence_reader_process.h"
#include "evidence/local_file_error.h"
#include "platform/linux/glib/glib_ptr.h"

namespace bv {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenshot = "org.freedesktop.portal.Screenshot";
constexpr const char* kPictureName = "screenshot";

// A weak handle on a request, as GLib's callbacks carry it.
template <class T>
struct Weak {
  std::weak_ptr<T> target;
  static gpointer make(const std::shared_ptr<T>& target) { return new Weak{target}; }
  static std::shared_ptr<T> lock(gpointer data) { return static_cast<Weak*>(data)->target.lock(); }
  static void free(gpointer data) { delete static_cast<Weak*>(data); }
};

GDBusConnection* sessionBus(std::string& error) {
  glib::ErrorPtr failure;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, glib::out(failure));
  if (!bus) error = failure ? failure->message : "no session bus";
  return bus;
}

}  // namespace

// One Screenshot call: its Request object's Response, and the parent
// window's exported handle, both given up when it ends.
struct PortalScreenCapture::Request {
  std::function<void(std::string uri)> answered;
  PickerCallbacks callbacks;
  glib::ObjectPtr<GDBusConnection> bus;
  glib::ObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  guint subscription = 0;
  std::string path;
  GdkWindow* exported = nullptr;

  ~Request() {
    g_cancellable_cancel(cancellable.get());
    unsubscribe();
#ifdef GDK_WINDOWING_WAYLAND
    if (exported) gdk_wayland_window_unexport_handle(exported);
#endif
    if (exported) g_object_unref(exported);
  }
  void unsubscribe() {
    if (subscription) g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
    subscription = 0;
  }
};

namespace {

using Request = PortalScreenCapture::Request;

// Ends the request once: its callbacks leave it, and it stops listening,
// before one of them runs.
void finish(Request& request, const std::function<void(ScreenCapturePlatform::PickerCallbacks&)>& report) {
  auto callbacks = std::move(request.callbacks);
  request.callbacks = {};
  request.unsubscribe();
  report(callbacks);
}

void responded(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
               gpointer data) {
  const auto request = Weak<Request>::lock(data);
  if (!request || !request->callbacks.picked) return;
  guint32 code = 2;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &code, &results);
  const glib::VariantPtr owned(results);
  const char* uri = nullptr;
  if (code == 0 && !g_variant_lookup(results, "uri", "&s", &uri)) code = 2;
  const std::string picture = uri ? uri : "";
  auto answered = request->answered;
  finish(*request, [&](ScreenCapturePlatform::PickerCallbacks& callbacks) {
    if (code == 0) {
      answered(picture);
      callbacks.picked({ScreenTarget::Kind::display, 0, "Screenshot"});
    } else if (code == 1) {
      callbacks.declined(screen_capture_texts::kPortalDeclined);
    } else {
      callbacks.failed("the desktop\xE2\x80\x99s Screenshot portal could not take the screenshot");
    }
  });
}

void subscribe(Request& request, const std::string& path, gpointer weak) {
  request.unsubscribe();
  request.path = path;
  request.subscription = g_dbus_connection_signal_subscribe(
      request.bus.get(), kPortalName, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, responded, weak, Weak<Request>::free);
}

void called(GObject* source, GAsyncResult* result, gpointer data) {
  glib::ErrorPtr error;
  const glib::VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, glib::out(error)));
  const auto request = Weak<Request>::lock(data);
  Weak<Request>::free(data);
  if (!request || !request->callbacks.picked) return;
  if (!reply) {
    const std::string why = error ? error->message : "no answer";
    finish(*request, [&](ScreenCapturePlatform::PickerCallbacks& callbacks) {
      callbacks.failed("the desktop\xE2\x80\x99s Screenshot portal did not answer (" + why + ")");
    });
    return;
  }
  const char* handle = nullptr;
  g_variant_get(reply.get(), "(&o)", &handle);
  // An older portal picks the request's path itself.
  if (handle && request->path != handle) subscribe(*request, handle, Weak<Request>::make(request));
}

void call(const std::shared_ptr<Request>& request, const std::string& parent, bool interactive) {
  static unsigned counter = 0;
  std::string sender = g_dbus_connection_get_unique_name(request->bus.get());
  sender.erase(0, 1);
  std::replace(sender.begin(), sender.end(), '.', '_');
  const std::string token = "brivanta" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
  // Subscribed before the call, so that no answer comes before it is listened for.
  subscribe(*request, "/org/freedesktop/portal/desktop/request/" + sender + "/" + token, Weak<Request>::make(request));
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(interactive));
  g_dbus_connection_call(request->bus.get(), kPortalName, kPortalPath, kScreenshot, "Screenshot",
                         g_variant_new("(sa{sv})", parent.c_str(), &options), G_VARIANT_TYPE("(o)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, request->cancellable.get(), called, Weak<Request>::make(request));
}

#ifdef GDK_WINDOWING_WAYLAND
struct Exporting {
  std::weak_ptr<Request> request;
  bool interactive;
};

void exported(GdkWindow*, const char* handle, gpointer data) {
  auto* exporting = static_cast<Exporting*>(data);
  if (auto request = exporting->request.lock(); request && request->callbacks.picked)
    call(request, std::string("wayland:") + handle, exporting->interactive);
}
#endif

struct Check {
  std::weak_ptr<bool> alive;
  std::function<void(std::optional<std::string>)> done;
};

}  // namespace

PortalScreenCapture::PortalScreenCapture(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {
  const char* desktop = g_getenv("XDG_CURRENT_DESKTOP");
  interactive_ = desktopHasChooser(desktop ? desktop : "");
}

PortalScreenCapture::~PortalScreenCapture() = default;

bool PortalScreenCapture::desktopHasChooser(const std::string& currentDesktop) {
  // A list such as "ubuntu:GNOME"; the backends of these desktops let the
  // user pick a region, a window or the screen.
  const std::string folded = text::lowercased(currentDesktop);
  std::size_t start = 0;
  while (start <= folded.size()) {
    const std::size_t end = std::min(folded.find(':', start), folded.size());
    const std::string name = folded.substr(start, end - start);
    if (name == "gnome" || name == "kde") return true;
    start = end + 1;
  }
  return false;
}

void PortalScreenCapture::checkAvailability(std::function<void(std::optional<std::string>)> done) {
  assertOnMainThread();
  std::string error;
  glib::ObjectPtr<GDBusConnection> bus(sessionBus(error));
  if (!bus) {
    log::warning(log::domain::evidence, "no session bus for the Screenshot portal: " + error);
    unavailable_ = screen_capture_texts::kNeedsPortal;
    done(unavailable_);
    return;
  }
  struct Answer {
    static void ready(GObject* source, GAsyncResult* result, gpointer data) {
      std::unique_ptr<std::pair<Check, PortalScreenCapture*>> check(
          static_cast<std::pair<Check, PortalScreenCapture*>*>(data));
      glib::ErrorPtr error;
      const glib::VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, glib::out(error)));
      if (!check->first.alive.lock()) return;
      std::optional<std::string> reason;
      if (!reply) {
        log::warning(log::domain::evidence,
                     std::string("no Screenshot portal on the session bus: ") + (error ? error->message : "no answer"));
        reason = screen_capture_texts::kNeedsPortal;
      }
      check->second->unavailable_ = reason;
      check->first.done(reason);
    }
  };
  auto* data = new std::pair<Check, PortalScreenCapture*>(Check{alive_, std::move(done)}, this);
  g_dbus_connection_call(bus.get(), kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kScreenshot, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
                         -1, nullptr, Answer::ready, data);
}

void PortalScreenCapture::presentPicker(PickerCallbacks callbacks) {
  assertOnMainThread();
  std::string error;
  glib::ObjectPtr<GDBusConnection> bus(sessionBus(error));
  if (!bus) {
    if (callbacks.failed) callbacks.failed("no session bus (" + error + ")");
    return;
  }
  request_ = std::make_shared<Request>();
  request_->bus = std::move(bus);
  request_->callbacks = std::move(callbacks);
  request_->answered = [this](std::string uri) { picture_ = std::move(uri); };
  GtkWindow* window = parent_ ? parent_() : nullptr;
  GdkWindow* gdk =
      window && gtk_widget_get_visible(GTK_WIDGET(window)) ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
#ifdef GDK_WINDOWING_WAYLAND
  if (gdk && GDK_IS_WAYLAND_WINDOW(gdk)) {
    auto* exporting = new Exporting{request_, interactive_};
    if (gdk_wayland_window_export_handle(
            gdk, exported, exporting, +[](gpointer data) { delete static_cast<Exporting*>(data); })) {
      request_->exported = GDK_WINDOW(g_object_ref(gdk));
      return;
    }
  }
#endif
  std::string parent;
#ifdef GDK_WINDOWING_X11
  if (gdk && GDK_IS_X11_WINDOW(gdk)) parent = "x11:" + std::to_string(gdk_x11_window_get_xid(gdk));
#endif
  call(request_, parent, interactive_);
}

ScreenCapturePlatform::CaptureJob PortalScreenCapture::capture(const ScreenTarget&) {
  assertOnMainThread();
  auto uri = std::exchange(picture_, std::nullopt);
  if (!uri) {
    return [](std::stop_token) -> ScreenShot {
      throw LocalFileError::unreadable(kPictureName, "the desktop\xE2\x80\x99s Screenshot portal gave no picture");
    };
  }
  return [uri = std::move(*uri)](std::stop_token) -> ScreenShot { return takePortalPicture(uri); };
}

EncodedPicture takePortalPicture(const std::string& uri) {
  const glib::CharsPtr local(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
  if (!local) throw LocalFileError::unreadable(kPictureName, "the portal\xE2\x80\x99s picture is not a local file");
  const std::filesystem::path path(local.get());
  const UniqueFd file = openEvidenceFile(path, kPictureName, kMaxImageBytes);
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0)
    throw LocalFileError::unreadable(kPictureName, std::string("it could not be read (") + std::strerror(errno) + ")");
  EncodedPicture picture;
  picture.bytes.resize(static_cast<std::size_t>(opened.st_size));
  std::size_t have = 0;
  while (have < picture.bytes.size()) {
    const ssize_t n = ::read(file.get(), picture.bytes.data() + have, picture.bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      throw LocalFileError::unreadable(kPictureName,
                                       std::string("it could not be read (") + std::strerror(errno) + ")");
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  picture.bytes.resize(have);
  // The portal's own temporary copy goes; a picture saved among the user's
  // files stays where the desktop put it.
  const std::filesystem::path folder = path.parent_path();
  const std::filesystem::path temporary[] = {g_get_tmp_dir(), "/tmp", "/var/tmp", g_get_user_runtime_dir()};
  struct stat named {};
  if (std::find(std::begin(temporary), std::end(temporary), folder) != std::end(temporary) &&
      opened.st_uid == ::geteuid() && ::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
      named.st_ino == opened.st_ino && ::unlink(path.c_str()) != 0) {
    log::warning(log::domain::evidence,
                 "the portal's screenshot could not be removed from " + folder.string() + ": " + std::strerror(errno));
  }
  return picture;
}

}  // namespace bv
