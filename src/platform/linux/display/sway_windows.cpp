#include "platform/linux/display/sway_windows.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/concurrency/main_thread.h"
#include "core/json/parse.h"
#include "core/log/log.h"
#include "platform/linux/display/display_server.h"

namespace bv {

namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::uint32_t kGetTree = 4;
// A tree larger than this is not read.
constexpr std::uint32_t kMaxAnswer = 16u << 20;

bool sendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool readAll(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::read(fd, data, size);
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// The tree, asked of sway over its socket; none on any failure.
std::optional<std::string> askTree(const char* socketPath) {
  sockaddr_un address{};
  if (std::strlen(socketPath) >= sizeof address.sun_path) return std::nullopt;
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socketPath);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  // A compositor that does not answer at once is not waited for.
  const timeval limit{.tv_sec = 1, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  std::optional<std::string> tree;
  char header[sizeof kMagic + 8];
  std::memcpy(header, kMagic, sizeof kMagic);
  const std::uint32_t empty = 0;
  std::memcpy(header + sizeof kMagic, &empty, 4);
  std::memcpy(header + sizeof kMagic + 4, &kGetTree, 4);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      sendAll(fd, header, sizeof header) && readAll(fd, header, sizeof header) &&
      std::memcmp(header, kMagic, sizeof kMagic) == 0) {
    std::uint32_t length = 0;
    std::memcpy(&length, header + sizeof kMagic, 4);
    std::string answer(length, '\0');
    if (length <= kMaxAnswer && readAll(fd, answer.data(), length)) tree = std::move(answer);
  }
  ::close(fd);
  return tree;
}

const json::Value* member(const json::Value& node, std::string_view key) {
  if (!node.isObject()) return nullptr;
  const auto& object = node.asObject();
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &found->second;
}

void collect(const json::Value& node, long pid, std::set<std::string>& out, int depth) {
  if (depth > 64) return;
  const auto* ownPid = member(node, "pid");
  const auto* visible = member(node, "visible");
  const auto* name = member(node, "name");
  if (ownPid && ownPid->isNumber() && static_cast<long>(ownPid->asDouble()) == pid && visible && visible->isBool() &&
      !visible->asBool() && name && name->isString()) {
    out.insert(name->asString());
  }
  for (const char* children : {"nodes", "floating_nodes"}) {
    const auto* list = member(node, children);
    if (!list || !list->isArray()) continue;
    for (const auto& child : list->asArray()) collect(child, pid, out, depth + 1);
  }
}

}  // namespace

std::optional<std::set<std::string>> windowsOutOfSight(std::string_view tree, long pid) {
  try {
    const json::Value root = json::parse(tree);
    std::set<std::string> out;
    collect(root, pid, out, 0);
    return out;
  } catch (const json::DecodeError&) {
    return std::nullopt;
  }
}

std::optional<std::set<std::string>> swayWindowsOutOfSight() {
  const char* socketPath = std::getenv("SWAYSOCK");
  if (!socketPath || !*socketPath) return std::nullopt;
  const auto tree = askTree(socketPath);
  if (!tree) {
    log::warning(log::domain::platform, "sway did not give its window tree; every window of the app is hidden");
    return std::nullopt;
  }
  return windowsOutOfSight(*tree, static_cast<long>(::getpid()));
}

namespace {

using OutOfSight = std::set<std::string>;

void readOnWorker(GTask* task, gpointer, gpointer, GCancellable*) {
  if (auto out = swayWindowsOutOfSight()) {
    g_task_return_pointer(task, new OutOfSight(std::move(*out)),
                          [](gpointer set) { delete static_cast<OutOfSight*>(set); });
  } else {
    g_task_return_pointer(task, nullptr, nullptr);
  }
}

void answered(GObject*, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<OutOfSightAnswer> answer(static_cast<OutOfSightAnswer*>(data));
  const std::unique_ptr<OutOfSight> out(static_cast<OutOfSight*>(g_task_propagate_pointer(G_TASK(result), nullptr)));
  (*answer)(out ? std::optional(std::move(*out)) : std::nullopt);
}

}  // namespace

void readSwayWindowsOutOfSight(GCancellable* cancellable, OutOfSightAnswer answer) {
  assertOnMainThread();
  if (currentDisplayServer() != DisplayServer::wayland) return answer(std::nullopt);
  GTask* task = g_task_new(nullptr, cancellable, &answered, new OutOfSightAnswer(std::move(answer)));
  g_task_set_return_on_cancel(task, TRUE);
  g_task_run_in_thread(task, &readOnWorker);
  g_object_unref(task);
}

}  // namespace bv
