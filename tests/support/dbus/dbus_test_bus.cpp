/*
 * Starts and stops child processes for tests. DBusTestBus is a private dbus-daemon whose address
 * is read from its stdout. ChildProcess runs any program with a given environment, stdin and log
 * file. SilentBus is a socket that listens but never accepts. Every child is spawned in its own
 * process group and stopped by signalling the whole group: SIGTERM, up to 3 seconds of grace, then
 * SIGKILL. The daemon's and children's logs stay in the bus's scratch directory, and log() reads
 * them back for error messages.
 */
#include "dbus_test_bus.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "core/scope/scope_guard.h"
#include "support/eventually.h"
#include "support/spawn_program.h"

extern char** environ;

namespace bv::test {

namespace {

using Clock = std::chrono::steady_clock;

// Generous: many buses start at once when the suite runs in parallel.
constexpr auto kStartTimeout = std::chrono::seconds(60);
// After SIGTERM the group gets this long to exit before it is killed.
constexpr auto kStopGrace = std::chrono::seconds(3);

// Listens in the scratch directory, and the default policy lets any client own any name and send
// anywhere, so mocks can take well-known names.
const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=@DIR@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Reads errno when called, so it must follow the failing call directly.
std::runtime_error sysError(const std::string& what) { return std::runtime_error(what + ": " + std::strerror(errno)); }

pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment, int stdinFd,
            int stdoutFd, int stderrFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The source descriptors are opened O_CLOEXEC, so only these dup2 copies on 0, 1 and 2 survive
  // into the child.
  posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
  posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group, so stopping it reaches what it started.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child the leader of a new group whose id is its pid, which is what
  // kill(-pid) in stopGroup relies on.
  posix_spawnattr_setpgroup(&attributes, 0);

  // Destroys the spawn actions and attributes whether spawnProgram returns or throws.
  const ScopeGuard release([&] {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  });
  return spawnProgram(argv, environment, &actions, &attributes);
}

void stopGroup(pid_t pid) {
  // A pid of 0 or less is skipped, because kill(-0) would signal the caller's own process group.
  if (pid <= 0) return;
  ::kill(-pid, SIGTERM);
  int status = 0;
  // WNOHANG polling counts the child as ended once it is reaped, or once waitpid fails for a
  // reason other than EINTR, such as no child left to wait for.
  const bool ended = eventually(
      [&] {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        return done == pid || (done < 0 && errno != EINTR);
      },
      kStopGrace);
  if (ended) return;
  ::kill(-pid, SIGKILL);
  // After SIGKILL, a blocking wait reaps the child, retrying only on EINTR.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                           const std::optional<std::string>& input, const std::filesystem::path& logFile) {
  // Append mode lets several children share one log file, such as children.log.
  const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log < 0) throw sysError("open " + logFile.string());
  int inputFds[2] = {-1, -1};
  // With input, the child reads from a pipe filled below; without it, the child reads /dev/null.
  if (input) {
    if (::pipe2(inputFds, O_CLOEXEC) != 0) throw sysError("pipe2");
  } else {
    inputFds[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  // If spawning throws, every descriptor opened so far is closed before the exception passes on.
  try {
    pid_ = spawn(argv, environment, inputFds[0], log, log);
  } catch (...) {
    ::close(log);
    ::close(inputFds[0]);
    if (inputFds[1] >= 0) ::close(inputFds[1]);
    throw;
  }
  ::close(log);
  ::close(inputFds[0]);
  // The parent closed its read end above; the child holds its own copy. Closing the write end
  // after the write gives the child end-of-file.
  if (input) {
    // Small enough for the pipe's buffer.
    [[maybe_unused]] const ssize_t written = ::write(inputFds[1], input->data(), input->size());
    ::close(inputFds[1]);
  }
}

ChildProcess::~ChildProcess() { stopGroup(pid_); }

// waitpid with WNOHANG returns 0 while the child is alive; once it has exited, that call reaps it.
bool ChildProcess::running() {
  int status = 0;
  return ::waitpid(pid_, &status, WNOHANG) == 0;
}

DBusTestBus::DBusTestBus() {
  std::string config = kBusConfig;
  // Replaces the five-character @DIR@ placeholder with the scratch path.
  config.replace(config.find("@DIR@"), 5, scratch().string());
  const auto configFile = scratch() / "bus.conf";
  std::ofstream(configFile) << config;

  int addressFds[2];
  if (::pipe2(addressFds, O_CLOEXEC) != 0) throw sysError("pipe2");
  const int log = ::open((scratch() / "log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  try {
    // --print-address=1 writes the address to descriptor 1, the pipe's write end. --nofork keeps
    // the spawned pid as the daemon itself, so stopGroup reaches it.
    pid_ = spawn({"dbus-daemon", "--config-file=" + configFile.string(), "--nofork", "--print-address=1"}, {}, devNull,
                 addressFds[1], log);
  } catch (...) {
    ::close(addressFds[0]);
    ::close(addressFds[1]);
    ::close(log);
    ::close(devNull);
    throw;
  }
  ::close(addressFds[1]);
  ::close(log);
  ::close(devNull);

  // Reads until the first newline or 60 seconds, polling in 100 ms slices. End of file or a read
  // error means the daemon exited, which ends the loop early.
  const auto deadline = Clock::now() + kStartTimeout;
  std::string output;
  while (output.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd p{addressFds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[512];
    const ssize_t got = ::read(addressFds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    output.append(buffer, static_cast<size_t>(got));
  }
  ::close(addressFds[0]);
  // Without a full line the daemon is stopped and the exception carries both logs for diagnosis.
  if (output.find('\n') == std::string::npos) {
    stopGroup(pid_);
    throw std::runtime_error("dbus-daemon printed no address: " + this->log());
  }
  // The address is the first printed line, without its newline.
  address_ = output.substr(0, output.find('\n'));
}

DBusTestBus::~DBusTestBus() { stopGroup(pid_); }

// Uses a connection of its own and asks the bus whether `name` has an owner, with a 1-second
// timeout per call. A failed call counts as no owner, and the connection is closed before the
// answer is returned.
bool DBusTestBus::waitForName(const std::string& name, std::chrono::milliseconds timeout) const {
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (!bus) return false;
  const bool owned = eventually(
      [&] {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
        gboolean has = FALSE;
        if (reply) {
          g_variant_get(reply, "(b)", &has);
          g_variant_unref(reply);
        }
        return has == TRUE;
      },
      timeout);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return owned;
}

// Returns the daemon's log followed by children.log; a missing file adds nothing.
std::string DBusTestBus::log() const {
  std::string text;
  for (const char* name : {"log", "children.log"}) {
    std::ifstream in(scratch() / name);
    text.append((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return text;
}

// A bus address whose socket listens but never accepts, so clients that connect stall in the
// backlog rather than being refused.
SilentBus::SilentBus() {
  const auto path = scratch_.path() / "bus";
  address_ = "unix:path=" + path.string();
  socket_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The copy is bounded one byte short of sun_path; the value-initialised struct supplies the
  // terminating zero.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  // Connections wait in the backlog unaccepted; closing the socket resets them.
  if (!socket_ || ::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket_.get(), 16) != 0) {
    throw std::runtime_error("cannot listen on " + path.string() + ": " + std::strerror(errno));
  }
}

}  // namespace bv::test
