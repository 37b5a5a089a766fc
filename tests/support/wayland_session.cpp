/*
 * Runs a private headless sway for GUI tests and, when asked, PipeWire, two portal backends and
 * the portal frontend, then reads sway's state back through its IPC socket. The constructor starts
 * sway, waits for its wayland- socket, and startPortal launches the rest in dependency order, each
 * one waiting on a file or bus name before the next starts. Every pid goes into processes_, and
 * the destructor stops them in reverse. tree runs swaymsg get_tree into a scratch file; windows
 * and layout walk the parsed JSON, and command sends one swaymsg command.
 */
#include "support/wayland_session.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>

#include "core/json/json_value.h"
#include "support/eventually.h"
#include "support/spawn_program.h"

// The test's own environment, which spawn merges into the children that do not run as the
// compositor user.
extern char** environ;

namespace bv::test {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(20);
constexpr const char* kCompositorUser = "brivanta-wayland";

// An unreadable or absent file yields an empty string rather than an error.
std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates earlier contents; the check after writing catches both a failed open and a failed
// write.
void writeFile(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Runs `argv` to its end; its standard output goes to `output` where one is given.
int runToEnd(const std::vector<std::string>& argv, const std::filesystem::path& output = "/dev/null") {
  // Returns the child's exit status, or -1 when fork or waitpid fails or the child ended by a
  // signal; a program execvp cannot find exits 127.
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devNull = ::open("/dev/null", O_RDWR);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(devNull, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(devNull, STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The system user sway runs as when the tests run as root; made once,
// whichever test gets there first.
passwd compositorUser() {
  if (const passwd* found = ::getpwnam(kCompositorUser)) return *found;
  // useradd's own result is ignored: if another test made the user meanwhile, the lookup below
  // still finds it.
  runToEnd({"useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent", "--shell", "/usr/sbin/nologin",
            kCompositorUser});
  if (const passwd* found = ::getpwnam(kCompositorUser)) return *found;
  throw std::runtime_error(std::string("cannot make the user ") + kCompositorUser + " that sway runs as under root");
}

// The portal backends the frontend may use, each for the desktop "sway".
constexpr const char* kWlrPortal =
    "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.wlr\n"
    "Interfaces=org.freedesktop.impl.portal.Screenshot;\nUseIn=sway\n";
constexpr const char* kGtkPortal =
    "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.gtk\n"
    "Interfaces=org.freedesktop.impl.portal.Access;\nUseIn=sway\n";

}  // namespace

WaylandSession::WaylandSession(const std::filesystem::path& scratch, const std::string& busAddress, Portal portal)
    : scratch_(scratch), busAddress_(busAddress) {
  // mkdtemp fills in the Xs in place and makes the folder accessible only to its owner, which
  // under root is then handed to the compositor user.
  char folder[] = "/tmp/bv-wayland-XXXXXX";
  if (!::mkdtemp(folder)) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  compositorRuntime_ = folder;
  switchUser_ = ::geteuid() == 0;
  if (switchUser_) {
    const passwd user = compositorUser();
    compositorUid_ = user.pw_uid;
    compositorGid_ = user.pw_gid;
    if (::chown(folder, compositorUid_, compositorGid_) != 0)
      throw std::runtime_error(std::string("chown: ") + std::strerror(errno));
  }
  const auto config = compositorRuntime_ / "sway.config";
  // No Xwayland, one headless 1280x800 output (the space layout's places lie in) and no borders by
  // default; the file is then made world-readable so sway can read it after dropping root.
  writeFile(config, "xwayland disable\noutput HEADLESS-1 resolution 1280x800\ndefault_border none\n");
  ::chmod(config.c_str(), 0644);
  // sway gets only these variables, not the test's, and runs as the compositor user when the test
  // is root; it creates its sockets in this XDG_RUNTIME_DIR.
  processes_.push_back(spawn({"sway", "-c", config.string()},
                             {{"XDG_RUNTIME_DIR", compositorRuntime_.string()},
                              {"HOME", compositorRuntime_.string()},
                              {"WLR_BACKENDS", "headless"},
                              {"WLR_LIBINPUT_NO_DEVICES", "1"},
                              {"WLR_RENDERER", "pixman"},
                              {"PATH", "/usr/bin:/bin"}},
                             scratch_ / "sway.log", true));
  // Polled through eventually within kStartLimit; a folder that cannot be listed counts as not
  // ready, since the error_code form of directory_iterator yields nothing instead of throwing.
  const bool listening = eventually(
      [this] {
        std::error_code unreadable;
        for (const auto& entry : std::filesystem::directory_iterator(compositorRuntime_, unreadable)) {
          const std::string name = entry.path().filename().string();
          // sway's socket is wayland-N beside a wayland-N.lock file; the first socket found
          // becomes display_, as an absolute path.
          if (name.starts_with("wayland-") && !name.ends_with(".lock") && entry.is_socket()) {
            display_ = entry.path().string();
            return true;
          }
        }
        return false;
      },
      kStartLimit);
  if (!listening) throw std::runtime_error("sway did not start: " + log());
  if (portal == Portal::screenshot) startPortal();
}

WaylandSession::~WaylandSession() {
  // Reverse order stops the portal frontend before its backends and PipeWire, and sway last; the
  // runtime folder is removed only after all of them.
  for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) stopProgram(*it);
  std::error_code ignored;
  std::filesystem::remove_all(compositorRuntime_, ignored);
}

// Clients share the scratch runtime folder, not sway's, and reach sway by the absolute socket path
// in WAYLAND_DISPLAY.
std::map<std::string, std::string> WaylandSession::environment() const {
  return {
      {"WAYLAND_DISPLAY", display_},
      {"GDK_BACKEND", "wayland"},
      {"XDG_SESSION_TYPE", "wayland"},
      {"XDG_CURRENT_DESKTOP", "sway"},
      {"XDG_RUNTIME_DIR", (scratch_ / "runtime").string()},
      {"DBUS_SESSION_BUS_ADDRESS", busAddress_},
      // As sway gives the programs it starts.
      {"SWAYSOCK", ipcSocket().string()},
  };
}

std::string WaylandSession::log() const {
  std::string out;
  // Only logs that exist are added, each under a "--- name" header, in start order.
  for (const char* name : {"sway.log", "pipewire.log", "portal-wlr.log", "portal-gtk.log", "portal.log"}) {
    if (std::filesystem::exists(scratch_ / name))
      out += std::string("\n--- ") + name + "\n" + contents(scratch_ / name);
  }
  return out;
}

void WaylandSession::startPortal() {
  const auto portals = scratch_ / "portals";
  std::filesystem::create_directories(portals);
  writeFile(portals / "wlr.portal", kWlrPortal);
  writeFile(portals / "gtk.portal", kGtkPortal);
  auto environment = this->environment();
  environment["XDG_DESKTOP_PORTAL_DIR"] = portals.string();
  environment["HOME"] = (scratch_ / "runtime").string();
  // Shared with clients as XDG_RUNTIME_DIR, with the 0700 mode such a folder is expected to have.
  const auto runtime = scratch_ / "runtime";
  std::filesystem::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);
  // The wlroots backend ends at once without a PipeWire daemon to speak to.
  processes_.push_back(spawn({"pipewire"}, environment, scratch_ / "pipewire.log", false));
  // PipeWire is ready once its pipewire-0 socket appears in the runtime folder.
  if (!eventually([&] { return std::filesystem::exists(runtime / "pipewire-0"); }, kStartLimit))
    throw std::runtime_error("PipeWire did not start: " + log());
  processes_.push_back(spawn({"/usr/libexec/xdg-desktop-portal-wlr"}, environment, scratch_ / "portal-wlr.log", false));
  processes_.push_back(spawn({"/usr/libexec/xdg-desktop-portal-gtk"}, environment, scratch_ / "portal-gtk.log", false));
  // Both backends hold their bus names before the frontend starts, and the constructor returns
  // only once the frontend holds org.freedesktop.portal.Desktop.
  waitForName("org.freedesktop.impl.portal.desktop.wlr");
  waitForName("org.freedesktop.impl.portal.desktop.gtk");
  processes_.push_back(spawn({"/usr/libexec/xdg-desktop-portal"}, environment, scratch_ / "portal.log", false));
  waitForName("org.freedesktop.portal.Desktop");
}

void WaylandSession::waitForName(const std::string& name) {
  // gdbus wait exits 0 once the name is owned and nonzero after its 20 second timeout; every wait
  // appends to the same gdbus-wait.log.
  const pid_t waiter = spawn({"gdbus", "wait", "--session", "--timeout", "20", name},
                             {{"DBUS_SESSION_BUS_ADDRESS", busAddress_}}, scratch_ / "gdbus-wait.log", false);
  int status = 0;
  ::waitpid(waiter, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("nothing took the bus name " + name + ": " + log());
}

// Returns the child's pid; reaping it is the caller's task, through processes_ or directly as
// waitForName does.
pid_t WaylandSession::spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                            const std::filesystem::path& logFile, bool asCompositorUser) {
  // Everything the child needs is made before the fork.
  std::vector<std::string> variables;
  // With asCompositorUser the child gets only the given variables; otherwise it gets the test's
  // environment with the given ones overriding.
  if (asCompositorUser) {
    for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
  } else {
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
      const std::string entry(*e);
      const auto equals = entry.find('=');
      if (equals != std::string::npos) merged[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    // Dropped before the overrides, so a DISPLAY=:5 in the test's environment never reaches the
    // child unless the given map sets one.
    merged.erase("DISPLAY");
    for (const auto& [name, value] : environment) merged[name] = value;
    for (const auto& [name, value] : merged) variables.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  for (auto& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Opened for appending, so repeated runs add to one log; the dup2 copies on stdout and stderr
  // survive exec while O_CLOEXEC closes these originals.
  const int output = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const bool switchUser = asCompositorUser && switchUser_;
  const uid_t uid = compositorUid_;
  const gid_t gid = compositorGid_;
  // Compared in the child: if the test died before PR_SET_PDEATHSIG took hold, the child has a new
  // parent and exits.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  // Supplementary groups and the gid change before the uid, since after setuid the process can no
  // longer change them; a failed switch exits 126, a failed exec 127.
  if (pid == 0) {
    // Only async-signal-safe calls here.
    if (switchUser && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) ::_exit(126);
    // After the change of user, which clears it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    ::dup2(devNull, STDIN_FILENO);
    ::dup2(output, STDOUT_FILENO);
    ::dup2(output, STDERR_FILENO);
    ::execvpe(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  // Saved before the close calls below can change errno.
  const int forkError = errno;
  ::close(output);
  ::close(devNull);
  if (pid < 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(forkError));
  return pid;
}

// When several sway-ipc. entries exist, the last one listed wins; directory order is unspecified.
std::filesystem::path WaylandSession::ipcSocket() const {
  std::filesystem::path socket;
  std::error_code unreadable;
  for (const auto& entry : std::filesystem::directory_iterator(compositorRuntime_, unreadable)) {
    if (entry.path().filename().string().starts_with("sway-ipc.")) socket = entry.path();
  }
  return socket;
}

bool WaylandSession::command(const std::string& command) const {
  const auto socket = ipcSocket();
  // False when sway has no IPC socket yet or swaymsg exits nonzero.
  return !socket.empty() && runToEnd({"swaymsg", "-s", socket.string(), command}) == 0;
}

std::unique_ptr<JSONValue> WaylandSession::tree() const {
  const auto socket = ipcSocket();
  const auto answer = scratch_ / "sway-tree.json";
  // The tree goes to a scratch file, overwritten on each call; any parse exception below also
  // gives null.
  if (socket.empty() || runToEnd({"swaymsg", "-s", socket.string(), "-t", "get_tree"}, answer) != 0) return nullptr;
  try {
    return std::make_unique<JSONValue>(parseJSONValue(contents(answer)));
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::string WaylandSession::layout(bool places) const {
  const auto root = tree();
  if (!root) return "";
  // Missing or non-string members read as empty text, missing numbers as "?", missing child lists
  // as empty; the list is copied.
  const auto text = [](const JSONValue& node, const char* key) {
    const auto* value = node.member(key);
    return value && value->ifString() ? *value->ifString() : std::string();
  };
  const auto number = [](const JSONValue* node, const char* key) {
    const auto* value = node ? node->member(key) : nullptr;
    return value && value->ifNumber() ? std::to_string(static_cast<long long>(*value->ifNumber())) : "?";
  };
  const auto children = [](const JSONValue& node, const char* key) {
    const auto* list = node.member(key);
    return list && list->ifArray() ? *list->ifArray() : JSONValue::Array();
  };
  const std::function<std::string(const JSONValue&)> describe = [&](const JSONValue& node) {
    // Nodes with a client pid are windows; others print their layout and children, each child
    // followed by a space, e.g. "splith[Main@0,0 640x800 Side@640,0 640x800* ]".
    if (node.member("pid")) {
      const auto* rect = node.member("rect");
      const auto* focused = node.member("focused");
      const std::string place = places ? "@" + number(rect, "x") + "," + number(rect, "y") + " " +
                                             number(rect, "width") + "x" + number(rect, "height")
                                       : "";
      return text(node, "name") + place + (focused && focused->ifBool() && *focused->ifBool() ? "*" : "");
    }
    std::string out = text(node, "layout") + "[";
    for (const auto& child : children(node, "nodes")) out += describe(child) + " ";
    return out + "]";
  };
  std::string out;
  for (const auto& output : children(*root, "nodes")) {
    for (const auto& workspace : children(output, "nodes")) {
      // Names starting with __i3, such as sway's scratchpad, are internal and skipped.
      if (text(workspace, "name").starts_with("__i3")) continue;
      out += text(workspace, "name") + ":" + describe(workspace) + "{";
      for (const auto& floating : children(workspace, "floating_nodes")) out += describe(floating) + " ";
      out += "} ";
    }
  }
  return out;
}

std::vector<WaylandSession::Window> WaylandSession::windows() const {
  const auto root = tree();
  if (!root) return {};
  // Of its nodes (outputs, workspaces, containers), windows are those with
  // a client's "pid".
  std::vector<Window> out;
  // The floating flag passes down, so anything under a floating_nodes list counts as floating; a
  // pid node without a string name is left out, but its children are still walked.
  const std::function<void(const JSONValue&, bool)> walk = [&](const JSONValue& node, bool floating) {
    const auto* name = node.member("name");
    const auto* border = node.member("border");
    if (node.member("pid") && name && name->ifString()) {
      const auto* focused = node.member("focused");
      out.push_back({*name->ifString(), border && border->ifString() ? *border->ifString() : "", floating,
                     focused && focused->ifBool() && *focused->ifBool()});
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
      const auto* list = node.member(children);
      if (!list || !list->ifArray()) continue;
      for (const auto& child : *list->ifArray()) walk(child, floating || std::string(children) == "floating_nodes");
    }
  };
  walk(*root, false);
  return out;
}

}  // namespace bv::test
