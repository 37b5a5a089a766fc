/*
 * Tests DeviceAuth, which asks polkit's authority at a given system bus address whether the user
 * may perform its action. With no bus or no authority the answer is false, within a bounded wait.
 * Against a dbusmock polkitd authority, the mock's allowed list decides, and a stop token ends a
 * hung prompt with Cancelled. The last two tests check the policy file in the source tree and the
 * script that installs it into a polkit actions folder.
 */
#include "platform/linux/polkit/device_auth.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "core/concurrency/cancelled.h"
#include "support/dbus/dbus_test_bus.h"
#include "support/script_run.h"

using namespace bv;
using namespace std::chrono_literals;

namespace {

// Passed to every verify call.
constexpr const char* kReason = "Save these metrics to your weekly review";

// polkit's authority played by python-dbusmock's template on a private bus.
class MockAuthority {
 public:
  // Runs dbusmock's polkitd template with DBUS_SYSTEM_BUS_ADDRESS pointing at the private bus. It
  // then waits up to 10 seconds for the authority's name, and ready() reports whether the name
  // appeared. bus_ is declared before process_, so its address is valid in this initializer.
  MockAuthority()
      : process_({"/usr/bin/python3", "-m", "dbusmock", "--template", "polkitd"},
                 {{"DBUS_SYSTEM_BUS_ADDRESS", bus_.address()}}, std::nullopt, bus_.scratch() / "children.log") {
    ready_ = bus_.waitForName("org.freedesktop.PolicyKit1", 10s);
  }

  bool ready() const { return ready_; }
  std::string log() const { return bus_.log(); }
  const std::string& address() const { return bus_.address(); }

  // Calls one of the mock's control methods.
  void control(const char* method, GVariant* arguments) {
    // Opens a new client connection to the private bus for each call. The reply is discarded.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        bus_.address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    // An ASSERT here returns only from control, not from the calling test.
    ASSERT_NE(bus, nullptr);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority", "org.freedesktop.DBus.Mock", method,
        arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply) g_variant_unref(reply);
    g_object_unref(bus);
    ASSERT_EQ(error, nullptr) << error->message;
  }

  // Packs the action ids into an "as" array for the mock's SetAllowed method.
  void allow(const std::vector<const char*>& actions) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (const char* action : actions) g_variant_builder_add(&list, "s", action);
    control("SetAllowed", g_variant_new("(as)", &list));
  }

 private:
  test::DBusTestBus bus_;
  test::ChildProcess process_;
  bool ready_ = false;
};

}  // namespace

// The first address points at a socket that does not exist; the second at a bus with no authority.
// The async call with a 10-second bound turns a hang into a failure instead of a stuck test.
TEST(DeviceAuth, NoAuthorityAnswersFalseAtOnce) {
  test::TempDir temp;
  const test::DBusTestBus emptyBus;
  for (const std::string& address : {"unix:path=" + (temp.path() / "no-bus").string(), emptyBus.address()}) {
    auto answer = std::async(std::launch::async, [&] { return DeviceAuth(address).verify(kReason, {}); });
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready) << address;
    EXPECT_FALSE(answer.get()) << address;
  }
}

TEST(DeviceAuth, AnswersWhatTheAuthorityDecidesForItsAction) {
  MockAuthority authority;
  ASSERT_TRUE(authority.ready()) << authority.log();
  const DeviceAuth auth(authority.address());

  // Denied before anything is allowed, and allowing an unrelated action does not grant this one.
  EXPECT_FALSE(auth.verify(kReason, {}));
  authority.allow({"org.example.other"});
  EXPECT_FALSE(auth.verify(kReason, {}));
  authority.allow({DeviceAuth::kActionId});
  EXPECT_TRUE(auth.verify(kReason, {}));
  // A second verify also succeeds.
  EXPECT_TRUE(auth.verify(kReason, {}));
}

TEST(DeviceAuth, AStopEndsAWaitingPrompt) {
  MockAuthority authority;
  ASSERT_TRUE(authority.ready()) << authority.log();
  // SimulateHang makes the authority never answer, so the 300 ms wait must time out before the
  // stop is requested.
  authority.control("SimulateHang", g_variant_new("(b)", TRUE));

  std::stop_source stop;
  auto answer =
      std::async(std::launch::async, [&] { return DeviceAuth(authority.address()).verify(kReason, stop.get_token()); });
  EXPECT_EQ(answer.wait_for(300ms), std::future_status::timeout);
  stop.request_stop();
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  // future::get rethrows the Cancelled that verify threw on its own thread.
  EXPECT_THROW(answer.get(), Cancelled);
}

TEST(DeviceAuth, TheShippedPolicyDeclaresTheActionForTheOwnerOnly) {
  // BV_SOURCE_DIR is a path supplied at build time, so the file is read from the source tree.
  std::ifstream in(std::string(BV_SOURCE_DIR) + "/data/polkit/com.brivanta.mac.policy");
  ASSERT_TRUE(in) << "data/polkit/com.brivanta.mac.policy is missing";
  const std::string policy((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(policy.find(std::string("<action id=\"") + DeviceAuth::kActionId + "\">"), std::string::npos);
  // auth_self makes an active session's own user authenticate, not an administrator.
  EXPECT_NE(policy.find("<allow_active>auth_self</allow_active>"), std::string::npos);
  // Nothing kept: every confirmation prompts again.
  EXPECT_EQ(policy.find("_keep"), std::string::npos);
}

TEST(DeviceAuth, TheOneTimeStepInstallsTheShippedPolicyWherePolkitReadsActions) {
  test::TempDir temp;
  const auto actions = temp.path() / "actions";
  // The actions folder does not exist yet, so the script must fail, and its output must mention
  // polkitd.
  const test::ScriptRun missing = test::runScript("install-polkit-action.sh", {actions.string()});
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.output.find("polkitd"), std::string::npos) << missing.output;

  std::filesystem::create_directory(actions);
  const test::ScriptRun installed = test::runScript("install-polkit-action.sh", {actions.string()});
  ASSERT_EQ(installed.status, 0) << installed.output;
  const auto policy = actions / "com.brivanta.mac.policy";
  auto read = [](const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // The installed policy must match the source copy byte for byte.
  EXPECT_EQ(read(policy), read(std::filesystem::path(BV_SOURCE_DIR) / "data/polkit/com.brivanta.mac.policy"));
  // polkitd reads it whatever user it runs as.
  EXPECT_EQ(std::filesystem::status(policy).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  // A third run over an identical file succeeds and says the file is up to date.
  const test::ScriptRun again = test::runScript("install-polkit-action.sh", {actions.string()});
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.output.find("up to date"), std::string::npos) << again.output;
}
