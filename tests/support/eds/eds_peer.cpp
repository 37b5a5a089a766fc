#include "support/eds/eds_peer.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

namespace bv::test {

namespace {

constexpr const char* kRegistry = "/usr/libexec/evolution-source-registry";
constexpr const char* kCalendarFactory = "/usr/libexec/evolution-calendar-factory";

std::unique_ptr<EdsPeer>& instance() {
  static std::unique_ptr<EdsPeer> peer;
  return peer;
}

// Stops the services after the last test.
class StopPeer : public ::testing::Environment {
 public:
  void TearDown() override { instance().reset(); }
};

// Registered before the tests run: gtest tears down only those.
[[maybe_unused]] const ::testing::Environment* const kStopPeer = ::testing::AddGlobalTestEnvironment(new StopPeer);

}  // namespace

EdsPeer::EdsPeer() {
  const auto h = home_.path();
  for (const char* sub : {"config", "data", "cache", "runtime"}) std::filesystem::create_directories(h / sub);
  std::filesystem::permissions(h / "runtime", std::filesystem::perms::owner_all);
  const std::map<std::string, std::string> environment = {
      {"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
      {"HOME", h.string()},
      {"XDG_CONFIG_HOME", (h / "config").string()},
      {"XDG_DATA_HOME", (h / "data").string()},
      {"XDG_CACHE_HOME", (h / "cache").string()},
      {"XDG_RUNTIME_DIR", (h / "runtime").string()},
      {"GSETTINGS_BACKEND", "memory"},
  };
  // The client side of this process finds the same bus and folders.
  for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
  registry_ = std::make_unique<ChildProcess>(std::vector<std::string>{kRegistry}, environment, std::nullopt,
                                             bus_.scratch() / "registry.log");
  // Kept running when no client is left: this bus starts no service, and a
  // desktop's starts it again where this one would leave the next test
  // without it.
  calendars_ = std::make_unique<ChildProcess>(std::vector<std::string>{kCalendarFactory, "--keep-running"}, environment,
                                              std::nullopt, bus_.scratch() / "calendar.log");
  using namespace std::chrono_literals;
  // Generous: on a busy machine the services start slowly.
  ready_ = bus_.waitForName("org.gnome.evolution.dataserver.Sources5", 120s) &&
           bus_.waitForName("org.gnome.evolution.dataserver.Calendar8", 120s);
  // The bus goes before this process ends: it must not end the process.
  if (GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_set_exit_on_close(session, FALSE);
    g_object_unref(session);
  }
}

EdsPeer::~EdsPeer() {
  calendars_.reset();
  registry_.reset();
}

EdsPeer* EdsPeer::shared(std::string& whyNot) {
  if (!std::filesystem::exists(kRegistry) || !std::filesystem::exists(kCalendarFactory)) {
    whyNot = "Evolution Data Server is not installed (scripts/install-deps.sh installs it)";
    return nullptr;
  }
  auto& peer = instance();
  if (!peer) peer = std::make_unique<EdsPeer>();
  if (!peer->ready_) {
    whyNot = "the calendar services did not start: " + peer->bus_.log();
    return nullptr;
  }
  return peer.get();
}

}  // namespace bv::test

// Leaks of the system's calendar libraries are told apart by the library
// that made them, which a full stack walk shows.
extern "C" const char* __lsan_default_options() { return "fast_unwind_on_malloc=0"; }
