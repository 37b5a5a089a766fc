/*
 * Takes screenshots through the desktop's Screenshot portal. presentPicker reaches Shared::pick,
 * which ends any earlier request and waits for a bus connection through withBus. Where the desktop
 * has its own chooser, pick then asks the portal at once; elsewhere it first hides the app's
 * windows and asks for the whole screen. The portal's answer becomes one picker callback, and a
 * granted answer's URI stays in `picture` until capture takes it and returns a job that reads the
 * file through takePortalPicture. Callbacks reach Shared only through weak links, so answers that
 * arrive after it is gone do nothing.
 */
#include "platform/linux/portal/portal_screen_capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "platform/linux/display/own_windows_hidden.h"
#include "platform/linux/display/sway_windows.h"
#include "platform/linux/glib/glib_ptr.h"
#include "platform/linux/glib/method_call.h"
#include "platform/linux/glib/weak_link.h"
#include "platform/linux/portal/portal_request.h"

namespace bv {

namespace {

constexpr const char* kScreenshot = "org.freedesktop.portal.Screenshot";
// The name every LocalFileError here is reported under.
constexpr const char* kPictureName = "screenshot";
// A desktop's chooser waits on the user; a whole-screen shot does not.
constexpr auto kChooserLimit = std::chrono::minutes(3);
constexpr auto kWholeScreenLimit = std::chrono::seconds(30);

}  // namespace

// What the bus's and the portal's answers reach: the connection, the one
// request under way, the picture it answered with.
struct PortalScreenCapture::Shared : std::enable_shared_from_this<Shared> {
  using Connected = std::function<void(GDBusConnection* bus, const std::string& error)>;
  using Link = glib::WeakLink<Shared>;

  // The desktop is judged once, from XDG_CURRENT_DESKTOP; unset counts as "", which has no
  // chooser. Without answerLimit the wait is 180000 ms with a chooser and 30000 ms without one.
  Shared(Options given, std::function<GtkWindow*()> window)
      : options(std::move(given)), parent(std::move(window)), cancellable(g_cancellable_new()) {
    const char* desktop = g_getenv("XDG_CURRENT_DESKTOP");
    interactive = desktopHasChooser(desktop ? desktop : "");
    limit = options.answerLimit.value_or(interactive ? std::chrono::milliseconds(kChooserLimit)
                                                     : std::chrono::milliseconds(kWholeScreenLimit));
  }
  // Stops any connect or call still under way; their callbacks would find the weak link empty
  // anyway.
  ~Shared() { g_cancellable_cancel(cancellable.get()); }
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  // The connection, made once and again after it closed (a bus restarted).
  void withBus(Connected use) {
    // An open connection is reused; a closed one is dropped and a new one is made.
    if (bus && !g_dbus_connection_is_closed(bus.get())) return use(bus.get(), "");
    bus.reset();
    connecting.push_back(std::move(use));
    // Callers arriving while a connect is under way are queued; only the first starts it, and
    // connected answers them all.
    if (connecting.size() > 1) return;
    if (options.busAddress.empty()) {
      g_bus_get(G_BUS_TYPE_SESSION, cancellable.get(), &Shared::sessionBusReady, Link::make(weak_from_this()));
      return;
    }
    // A bus at an address needs the client side of authentication and registration on the message
    // bus, both of which g_bus_get does for the session bus.
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    g_dbus_connection_new_for_address(options.busAddress.c_str(), flags, nullptr, cancellable.get(),
                                      &Shared::addressReady, Link::make(weak_from_this()));
  }

  static void sessionBusReady(GObject*, GAsyncResult* result, gpointer data) {
    glib::ErrorPtr error;
    glib::ObjectPtr<GDBusConnection> made(g_bus_get_finish(result, glib::out(error)));
    connected(Link::take(data), std::move(made), error.get());
  }
  static void addressReady(GObject*, GAsyncResult* result, gpointer data) {
    glib::ErrorPtr error;
    glib::ObjectPtr<GDBusConnection> made(g_dbus_connection_new_for_address_finish(result, glib::out(error)));
    connected(Link::take(data), std::move(made), error.get());
  }
  static void connected(std::unique_ptr<Link> link, glib::ObjectPtr<GDBusConnection> made, const GError* error) {
    const auto self = link->weakOwner.lock();
    if (!self) return;
    self->bus = std::move(made);
    // With no connection, the error's message is used, or "no session bus" when there is no error.
    const std::string why = self->bus ? "" : error ? error->message : "no session bus";
    // The queue is emptied before the calls, so a use that calls withBus again starts a new queue.
    for (auto& use : std::exchange(self->connecting, {})) use(self->bus.get(), why);
  }

  void pick(PickerCallbacks given) {
    // One request at a time: an earlier one still waiting is closed.
    request.reset();
    hidden.reset();
    // The earlier pick's callbacks are taken out, so its cancelled handler runs once before the
    // new ones replace them.
    if (auto earlier = std::exchange(callbacks, {}); earlier.cancelled) earlier.cancelled();
    callbacks = std::move(given);
    withBus([weak = weak_from_this()](GDBusConnection* connection, const std::string& error) {
      const auto self = weak.lock();
      // Nothing is asked when no pick is waiting, that is, when its callbacks were already used.
      if (!self || !self->callbacks.picked) return;
      if (!connection) return self->fail("no session bus (" + error + ")");
      self->ask(connection);
    });
  }

  void ask(GDBusConnection* connection) {
    // A whole-screen shot has no dialog to place: the app's windows, its
    // parent among them, are out of the picture.
    GtkWindow* window = interactive && parent ? parent() : nullptr;
    if (interactive) return send(connection, window);
    // Given up or asked anew meanwhile: this one asks nothing.
    const auto current = [asking = ++asked](const std::shared_ptr<Shared>& self) {
      return self && self->asked == asking && self->bus && self->callbacks.picked;
    };
    // Under sway, windows are set aside in place first.
    setSwayWindowsAside(cancellable.get(), [weak = weak_from_this(), current](auto aside) {
      const auto self = weak.lock();
      if (!current(self)) return;
      // Kept until the answer, or the next pick, resets it.
      self->hidden.emplace(self->options.keepTypingOut, std::move(aside));
      afterOwnWindowsLeft(*self->hidden, [weak, current] {
        const auto self = weak.lock();
        if (current(self) && self->hidden) self->send(self->bus.get(), nullptr);
      });
    });
  }

  void send(GDBusConnection* connection, GtkWindow* window) {
    // Copied so that the arguments callback does not reach into Shared.
    const bool chooser = interactive;
    request = portal::Request::start(connection,
                                     {kScreenshot, "Screenshot",
                                      [chooser](const std::string& parentWindow, const std::string& token) {
                                        // Screenshot takes the parent identifier and the options;
                                        // handle_token lets the Request predict its path before
                                        // the call.
                                        return g_variant_new(
                                            "(s@a{sv})", parentWindow.c_str(),
                                            portal::vardict({{"handle_token", g_variant_new_string(token.c_str())},
                                                             {"modal", g_variant_new_boolean(TRUE)},
                                                             {"interactive", g_variant_new_boolean(chooser)}}));
                                      },
                                      limit, window},
                                     [weak = weak_from_this()](portal::Answer answer) {
                                       if (const auto self = weak.lock()) self->answered(std::move(answer));
                                     });
  }

  void answered(portal::Answer answer) {
    using End = portal::Answer::End;
    // The request is over, and the windows hidden for a whole-screen shot are let go before any
    // callback runs.
    request.reset();
    hidden.reset();
    const char* uri = nullptr;
    switch (answer.end) {
      case End::granted:
        // A granted answer without a "uri" entry is treated as a failure.
        if (!g_variant_lookup(answer.results.get(), "uri", "&s", &uri)) {
          return fail("the desktop\xE2\x80\x99s Screenshot portal gave no picture");
        }
        picture = uri;
        // The portal chose what it took, so picked is given a whole display; the callbacks are
        // taken out so that only this one runs.
        if (auto picked = std::exchange(callbacks, {}).picked) picked({ScreenTarget::Kind::display, 0, "Screenshot"});
        return;
      case End::declined:
        if (auto declined = std::exchange(callbacks, {}).declined) declined(screen_capture_texts::kPortalDeclined);
        return;
      case End::refused: return fail("the desktop\xE2\x80\x99s Screenshot portal could not take the screenshot");
      case End::failed:
        return fail("the desktop\xE2\x80\x99s Screenshot portal did not answer (" + answer.detail + ")");
      case End::unanswered:
        return fail("the desktop\xE2\x80\x99s Screenshot portal did not answer within " + portal::limitText(limit));
      case End::portalGone: return fail("the desktop\xE2\x80\x99s Screenshot portal stopped before it answered");
    }
  }

  // Callbacks are taken out, so a later answer for this pick calls nothing.
  void fail(const std::string& why) {
    if (auto failed = std::exchange(callbacks, {}).failed) failed(why);
  }

  Options options;
  std::function<GtkWindow*()> parent;
  bool interactive = false;
  std::chrono::milliseconds limit{};
  // Set by checkAvailability; nullopt when available or not yet checked.
  std::optional<std::string> unavailable;
  glib::ObjectPtr<GCancellable> cancellable;
  glib::ObjectPtr<GDBusConnection> bus;
  std::vector<Connected> connecting;
  std::unique_ptr<portal::Request> request;
  PickerCallbacks callbacks;
  // The app's own windows while a whole-screen shot is taken.
  std::optional<OwnWindowsHidden> hidden;
  // Counts the whole-screen shots asked for, so that only the latest one's
  // wait for the screen sends its request.
  unsigned asked = 0;
  // The picture the portal answered the last pick with, until it is taken.
  std::optional<std::string> picture;
};

PortalScreenCapture::PortalScreenCapture(std::function<GtkWindow*()> parent, Options options)
    : shared_(std::make_shared<Shared>(std::move(options), std::move(parent))) {}

PortalScreenCapture::~PortalScreenCapture() = default;

// "ubuntu:GNOME" lowercases to "ubuntu:gnome", whose names are "ubuntu" and "gnome", so it gives
// true; "sway" and "" give false.
bool PortalScreenCapture::desktopHasChooser(const std::string& currentDesktop) {
  // A list such as "ubuntu:GNOME"; the backends of these desktops let the
  // user pick a region, a window or the screen.
  const std::string folded = text::lowercased(currentDesktop);
  std::size_t start = 0;
  while (start <= folded.size()) {
    // find gives npos after the last name, and min clamps it to the end of the string.
    const std::size_t end = std::min(folded.find(':', start), folded.size());
    const std::string name = folded.substr(start, end - start);
    if (name == "gnome" || name == "kde") return true;
    start = end + 1;
  }
  return false;
}

// Any answer to a Get of the Screenshot interface's "version" counts as available; the value
// itself is not read.
void PortalScreenCapture::checkAvailability(std::function<void(std::optional<std::string>)> done) {
  assertOnMainThread();
  shared_->withBus(
      [weak = std::weak_ptr(shared_), done = std::move(done)](GDBusConnection* bus, const std::string& error) mutable {
        const auto self = weak.lock();
        if (!self) return;
        if (!bus) {
          log::warning(log::domain::evidence, "no session bus for the Screenshot portal: " + error);
          self->unavailable = screen_capture_texts::kNeedsPortal;
          return done(self->unavailable);
        }
        glib::callMethod(
            self, bus,
            {portal::kPortalName, portal::kDesktopPath, "org.freedesktop.DBus.Properties", "Get",
             g_variant_new("(ss)", kScreenshot, "version"), G_VARIANT_TYPE("(v)"), -1},
            [done = std::move(done)](Shared& shared, GVariant* reply, const GError* failure) {
              std::optional<std::string> reason;
              if (!reply) {
                log::warning(log::domain::evidence, std::string("no Screenshot portal on the session bus: ") +
                                                        (failure ? failure->message : "no answer"));
                reason = screen_capture_texts::kNeedsPortal;
              }
              shared.unavailable = reason;
              done(reason);
            },
            self->cancellable.get());
      });
}

void PortalScreenCapture::presentPicker(PickerCallbacks callbacks) {
  assertOnMainThread();
  shared_->pick(std::move(callbacks));
}

// Gives the last check's result without asking the bus again.
std::optional<std::string> PortalScreenCapture::unavailableReason() { return shared_->unavailable; }

bool PortalScreenCapture::picksTarget() const { return shared_->interactive; }

// The target is not used; the picture is taken out, so a second capture without a new pick gets a
// job that throws when it runs.
ScreenCapturePlatform::CaptureJob PortalScreenCapture::capture(const ScreenTarget&) {
  assertOnMainThread();
  auto uri = std::exchange(shared_->picture, std::nullopt);
  if (!uri) {
    return [](std::stop_token) -> ScreenShot {
      throw LocalFileError::unreadable(kPictureName, "the desktop\xE2\x80\x99s Screenshot portal gave no picture");
    };
  }
  return [uri = std::move(*uri)](std::stop_token) -> ScreenShot { return takePortalPicture(uri); };
}

namespace {

// Reads errno when called, so it must follow the failing call directly.
std::string failureText(const char* what) { return std::string(what) + " (" + std::strerror(errno) + ")"; }

// The portal's temporary copy, removed when it goes if it is still the
// file that was opened; a picture saved among the user's files stays.
class PictureFile {
 public:
  PictureFile(std::filesystem::path path, const struct stat& opened) : path_(std::move(path)), opened_(opened) {}
  ~PictureFile() {
    const std::filesystem::path folder = path_.parent_path();
    // The folder must equal one of these exactly: "/tmp/shot.png" is removed, while a file in a
    // subfolder or among the user's pictures stays.
    const std::filesystem::path temporary[] = {g_get_tmp_dir(), "/tmp", "/var/tmp", g_get_user_runtime_dir()};
    if (std::find(std::begin(temporary), std::end(temporary), folder) == std::end(temporary)) return;
    struct stat named {};
    // The name must still lead to the device and inode that were opened; if it now names another
    // file, nothing is removed.
    if (::lstat(path_.c_str(), &named) != 0 || named.st_dev != opened_.st_dev || named.st_ino != opened_.st_ino) return;
    if (::unlink(path_.c_str()) != 0) {
      log::warning(log::domain::evidence, "the portal's screenshot could not be removed from " + folder.string() +
                                              ": " + std::strerror(errno));
    }
  }
  PictureFile(const PictureFile&) = delete;
  PictureFile& operator=(const PictureFile&) = delete;

 private:
  std::filesystem::path path_;
  struct stat opened_;
};

}  // namespace

// Uses the limit every image shares.
EncodedPicture takePortalPicture(const std::string& uri) { return takePortalPicture(uri, kMaxImageBytes); }

EncodedPicture takePortalPicture(const std::string& uri, std::uintmax_t maxBytes) {
  // Not a file URI, or not a valid one, gives null.
  const glib::CharsPtr local(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
  if (!local) throw LocalFileError::unreadable(kPictureName, "the portal\xE2\x80\x99s picture is not a local file");
  const std::filesystem::path path(local.get());
  // Opened once: what is checked is what is read, and what is removed.
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file && errno == ELOOP) throw LocalFileError::unreadable(kPictureName, "it is a symbolic link");
  if (!file) throw LocalFileError::unreadable(kPictureName, failureText("it could not be opened"));
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0)
    throw LocalFileError::unreadable(kPictureName, failureText("it could not be read"));
  // Another user's file is neither read nor removed.
  if (opened.st_uid != ::geteuid()) throw LocalFileError::unreadable(kPictureName, "it belongs to another user");
  if (S_ISDIR(opened.st_mode)) throw LocalFileError::unreadable(kPictureName, "it is not a regular file");
  // Made after the owner and directory checks and before the type and size checks, so a file
  // refused by the later checks is still removed when the throw unwinds.
  const PictureFile temporary(path, opened);
  if (!S_ISREG(opened.st_mode)) throw LocalFileError::unreadable(kPictureName, "it is not a regular file");
  if (static_cast<std::uintmax_t>(opened.st_size) > maxBytes) {
    throw LocalFileError::unreadable(
        kPictureName, "it is larger than the " + std::to_string(maxBytes / (1024 * 1024)) + " MB a screenshot may be");
  }
  EncodedPicture picture;
  // Sized from fstat; the loop reads until the size is filled or the file ends early, and retries
  // a read that EINTR interrupted.
  picture.bytes.resize(static_cast<std::size_t>(opened.st_size));
  std::size_t have = 0;
  while (have < picture.bytes.size()) {
    const ssize_t n = ::read(file.get(), picture.bytes.data() + have, picture.bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw LocalFileError::unreadable(kPictureName, failureText("it could not be read"));
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  // A file that shrank since fstat gives only the bytes it still had.
  picture.bytes.resize(have);
  return picture;
}

}  // namespace bv
