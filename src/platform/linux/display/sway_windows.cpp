/*
 * Talks to sway over its IPC socket to set this process's windows aside for a whole-screen shot
 * and to bring them back. setSwayWindowsAside runs setAsideNow on a serial worker, which reads the
 * window tree, keeps this pid's containers, asks sway to lower the opacity of each candidate and
 * turns the results into a SwayAsidePlan. The plan comes back to the main thread inside a
 * SwayWindowsAside. Its deleter queues the opacity restore, and the refocus if asked for, on the
 * same worker, so a restore is sent before any later set-aside. Each exchange opens a fresh
 * connection, and any failure gives no answer.
 */
#include "platform/linux/display/sway_windows.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "core/concurrency/main_thread.h"
#include "core/concurrency/serial_queue.h"
#include "core/json/parse.h"
#include "core/log/log.h"
#include "platform/linux/display/display_server.h"

namespace bv {

namespace {

// Every message and every answer begins with these six bytes, followed by a 4-byte length and a
// 4-byte type.
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::uint32_t kRunCommand = 0;
constexpr std::uint32_t kGetTree = 4;
// A larger answer is not read.
constexpr std::uint32_t kMaxAnswer = 16u << 20;

// Loops because send may take only part of the buffer. MSG_NOSIGNAL turns a closed peer into an
// error instead of SIGPIPE; an error or a zero count gives false.
bool sendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// End of stream, an error or the receive timeout gives false, so a short answer is never taken as
// complete.
bool readAll(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::read(fd, data, size);
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// sway's answer to one message over its socket (SWAYSOCK); none without
// sway or on any failure.
std::optional<std::string> ask(std::uint32_t type, std::string_view payload) {
  const char* socketPath = std::getenv("SWAYSOCK");
  sockaddr_un address{};
  // The path has to fit together with its terminating NUL, so a path of exactly sizeof sun_path
  // bytes is refused.
  if (!socketPath || !*socketPath || std::strlen(socketPath) >= sizeof address.sun_path) return std::nullopt;
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socketPath);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  // A compositor that does not answer at once is not waited for.
  const timeval limit{.tv_sec = 1, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  std::optional<std::string> answer;
  // The header is in host byte order. GET_TREE with an empty payload is 6 magic bytes, length 0
  // and type, 14 bytes in all.
  std::string message(kMagic, sizeof kMagic);
  const auto length = static_cast<std::uint32_t>(payload.size());
  message.append(reinterpret_cast<const char*>(&length), 4);
  message.append(reinterpret_cast<const char*>(&type), 4);
  message.append(payload);
  char header[sizeof kMagic + 8];
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      sendAll(fd, message.data(), message.size()) && readAll(fd, header, sizeof header) &&
      std::memcmp(header, kMagic, sizeof kMagic) == 0) {
    // The answer's header holds the magic, the body length and a type that is not checked. The
    // body is kept only when it is fully read.
    std::uint32_t size = 0;
    std::memcpy(&size, header + sizeof kMagic, 4);
    std::string body(size, '\0');
    if (size <= kMaxAnswer && readAll(fd, body.data(), size)) answer = std::move(body);
  }
  ::close(fd);
  return answer;
}

const json::Value* member(const json::Value& node, std::string_view key) {
  if (!node.isObject()) return nullptr;
  const auto& object = node.asObject();
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &found->second;
}

// True only for a boolean true that is present; a missing key, a number or a string reads as
// false.
bool flag(const json::Value& node, std::string_view key) {
  const auto* value = member(node, key);
  return value && value->isBool() && value->asBool();
}

// Windows and the containers holding them; outputs and workspaces also
// carry a full-screen mode of their own.
bool isContainer(const json::Value& node) {
  const auto* type = member(node, "type");
  return type && type->isString() && (type->asString() == "con" || type->asString() == "floating_con");
}

// Walks depth-first, tiled children before floating ones. fullscreen is passed down, so once a con
// or floating_con has a nonzero fullscreen_mode, every window below it counts as full-screen. A
// node that matches is recorded, and its children are still walked. The walk stops past 64 levels.
void collect(const json::Value& node, long pid, bool fullscreen, std::vector<SwayWindow>& out, int depth) {
  if (depth > 64) return;
  const auto* mode = member(node, "fullscreen_mode");
  fullscreen = fullscreen || (isContainer(node) && mode && mode->isNumber() && mode->asDouble() != 0);
  const auto* ownPid = member(node, "pid");
  const auto* id = member(node, "id");
  const auto* name = member(node, "name");
  if (ownPid && ownPid->isNumber() && static_cast<long>(ownPid->asDouble()) == pid && id && id->isNumber()) {
    out.push_back({static_cast<long long>(id->asDouble()), name && name->isString() ? name->asString() : "",
                   flag(node, "visible"), fullscreen, flag(node, "focused")});
  }
  for (const char* children : {"nodes", "floating_nodes"}) {
    const auto* list = member(node, children);
    if (!list || !list->isArray()) continue;
    for (const auto& child : list->asArray()) collect(child, pid, fullscreen, out, depth + 1);
  }
}

// 24 chars hold any long long. For example, 42 gives "[con_id=42] ", which aims the command that
// follows at that container.
std::string conId(long long id) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, id).ptr;
  return "[con_id=" + std::string(digits, end) + "] ";
}

// Whether each command of a list ran, in order; none when the answer
// can't be read or speaks of another number of commands.
std::optional<std::vector<bool>> commandResults(const std::optional<std::string>& answer, std::size_t count) {
  if (!answer) return std::nullopt;
  try {
    const json::Value results = json::parse(*answer);
    if (!results.isArray() || results.asArray().size() != count) return std::nullopt;
    std::vector<bool> ran;
    // Results match commands by index. An entry without a success flag counts as failed.
    for (const auto& result : results.asArray()) ran.push_back(flag(result, "success"));
    return ran;
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
}

// sway is asked in order: a window made opaque again after one shot
// before the next shot sets it aside. Lives as long as the process.
SerialQueue& swayQueue() {
  static auto* queue = new SerialQueue(log::domain::platform, "a request to sway", "bv-sway");
  return *queue;
}

}  // namespace

// Only a decode error gives none. A readable tree without this pid's windows gives an empty list.
std::optional<std::vector<SwayWindow>> swayWindowsOf(std::string_view tree, long pid) {
  try {
    const json::Value root = json::parse(tree);
    std::vector<SwayWindow> out;
    collect(root, pid, false, out, 0);
    return out;
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
}

bool seeThroughCandidate(const SwayWindow& window) { return !window.fullscreen; }

// Example: A is visible, made see-through and focused; B is visible and full-screen; both are
// titled "Main". A stays and B does not, so "Main" is unmapped as a whole, and A stays in
// seeThrough but loses the keyboard. With no set, every candidate goes into seeThrough, visible
// ones are unmapped and keyboard stays empty.
SwayAsidePlan swayAsidePlan(const std::vector<SwayWindow>& windows,
                            const std::optional<std::set<long long>>& madeSeeThrough) {
  SwayAsidePlan plan;
  // Whether every window of a title stays mapped.
  std::map<std::string, bool> left;
  for (const auto& window : windows) {
    bool stays = !window.visible;
    if (seeThroughCandidate(window) && (!madeSeeThrough || madeSeeThrough->contains(window.id))) {
      plan.seeThrough.push_back(window.id);
      // With a known set, reaching here means this window was made see-through, so it stays. With
      // no set, it only joins the restore list.
      stays = stays || madeSeeThrough.has_value();
      if (madeSeeThrough && window.focused) plan.keyboard = window.id;
    }
    const auto [at, added] = left.emplace(window.title, stays);
    // A title stays only while every window sharing it stays.
    if (!added) at->second = at->second && stays;
  }
  for (const auto& [title, stays] : left) {
    if (stays) plan.leftInPlace.insert(title);
  }
  // A see-through window unmapped under its title has the keyboard no more.
  if (plan.keyboard) {
    for (const auto& window : windows) {
      if (window.id == *plan.keyboard && !plan.leftInPlace.contains(window.title)) plan.keyboard.reset();
    }
  }
  return plan;
}

struct SwayWindowsAside::State {
  SwayAsidePlan plan;
  bool refocus = false;
};

// A moved-from object holds a null state, which its deleter never sees, so it asks sway nothing.
SwayWindowsAside::SwayWindowsAside(SwayAsidePlan plan) : state_(new State{std::move(plan)}) {}

const SwayAsidePlan& SwayWindowsAside::plan() const { return state_->plan; }

void SwayWindowsAside::refocusWhenBack() { state_->refocus = true; }

// Example: seeThrough {3,7} with keyboard 3 after refocusWhenBack gives "[con_id=3] opacity plus
// 1;[con_id=7] opacity plus 1;[con_id=3] focus". The string is moved into the task because State
// is freed on return. Only whether sway answered is checked.
void SwayWindowsAside::BringBack::operator()(State* given) const {
  std::unique_ptr<State> state(given);
  if (state->plan.seeThrough.empty()) return;
  // `plus 1` fails on a window the user made translucent meanwhile, which
  // keeps their choice; on one that went it finds nothing.
  std::string commands;
  for (const long long id : state->plan.seeThrough) commands += conId(id) + "opacity plus 1;";
  if (state->refocus && state->plan.keyboard) commands += conId(*state->plan.keyboard) + "focus";
  swayQueue().run([commands = std::move(commands)](std::stop_token) {
    if (!ask(kRunCommand, commands)) {
      log::warning(log::domain::platform,
                   "sway did not answer when asked to show the app's windows again; they stay see-through");
    }
  });
}

namespace {

// Sets the windows aside, blocking; none when nothing is known of them.
std::optional<SwayAsidePlan> setAsideNow() {
  const auto tree = ask(kGetTree, "");
  const auto windows = tree ? swayWindowsOf(*tree, static_cast<long>(::getpid())) : std::nullopt;
  if (!windows) {
    // The warning is given only where SWAYSOCK is set.
    if (std::getenv("SWAYSOCK")) {
      log::warning(log::domain::platform, "sway did not give its window tree; every window of the app is hidden");
    }
    return std::nullopt;
  }
  // `minus 1` succeeds only on a window that is fully opaque: one the user
  // made translucent stays as it is, and is unmapped instead.
  std::vector<long long> tried;
  std::string commands;
  for (const auto& window : *windows) {
    if (!seeThroughCandidate(window)) continue;
    tried.push_back(window.id);
    commands += conId(window.id) + "opacity minus 1;";
  }
  // An empty set means nothing was asked, not that the answer is unknown. With no candidates,
  // visible windows are unmapped and none is restored.
  std::optional<std::set<long long>> made = std::set<long long>();
  if (!tried.empty()) {
    const auto ran = commandResults(ask(kRunCommand, commands), tried.size());
    if (ran) {
      // Example: tried {3,7} with answers true and false gives made {3}.
      for (std::size_t i = 0; i < tried.size(); ++i) {
        if ((*ran)[i]) made->insert(tried[i]);
      }
    } else {
      log::warning(log::domain::platform,
                   "sway did not say which windows of the app it made see-through; they are hidden instead");
      made.reset();
    }
  }
  return swayAsidePlan(*windows, made);
}

struct Delivery {
  GCancellable* cancellable;
  AsideAnswer answer;
  std::optional<SwayWindowsAside> aside;
};

}  // namespace

// Off Wayland the answer is given at once, on this thread. Otherwise the cancellable is referenced
// so that it lives until the delivery is freed.
void setSwayWindowsAside(GCancellable* cancellable, AsideAnswer answer) {
  assertOnMainThread();
  if (currentDisplayServer() != DisplayServer::wayland) return answer(std::nullopt);
  auto* delivery =
      new Delivery{cancellable ? G_CANCELLABLE(g_object_ref(cancellable)) : nullptr, std::move(answer), {}};
  swayQueue().run([delivery](std::stop_token) {
    if (auto plan = setAsideNow()) delivery->aside.emplace(std::move(*plan));
    // A null context is the global default one. From the worker, the callback is queued there, so
    // answer runs on that context's thread.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) {
          auto* given = static_cast<Delivery*>(data);
          if (!given->cancellable || !g_cancellable_is_cancelled(given->cancellable)) {
            // After the move, the optional holds an aside with no state, so the destroy notify
            // restores nothing. If the request was cancelled, the aside is still whole and its
            // destruction restores the windows.
            given->answer(std::move(given->aside));
          }
          return G_SOURCE_REMOVE;
        },
        delivery,
        [](gpointer data) {
          // What no one took is brought back here.
          std::unique_ptr<Delivery> given(static_cast<Delivery*>(data));
          if (given->cancellable) g_object_unref(given->cancellable);
        });
  });
}

}  // namespace bv
