/*
 * Checks the reason PolkitAvailability gives for not offering owner confirmation, across buses
 * that lack a polkit authority and buses whose mocked authority lists different actions. A missing
 * bus socket, a bus with no authority, and an authority that cannot enumerate actions all give the
 * no-polkit text. An authority that lists actions but not DeviceAuth::kActionId gives the
 * no-action text. Only a list that holds that id gives no reason.
 */
#include "platform/linux/polkit/polkit_availability.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/linux/polkit/device_auth.h"
#include "support/dbus/dbus_mock.h"
#include "support/dbus/dbus_test_bus.h"
#include "support/temp_dir.h"

using namespace bv;

namespace {

constexpr const char* kAuthority = "org.freedesktop.PolicyKit1";

// Gives the mock authority (whose template lists no actions) the list a
// real one answers with.
void listActions(const std::string& address, const std::string& actionsPython) {
  // Installs EnumerateActions on the mocked authority through dbusmock's AddMethod: one string in,
  // an array of action tuples out, its body the Python `ret = <list>`.
  GVariant* reply = test::callOnBus(address, kAuthority, "/org/freedesktop/PolicyKit1/Authority",
                                    "org.freedesktop.DBus.Mock", "AddMethod",
                                    g_variant_new("(sssss)", "org.freedesktop.PolicyKit1.Authority", "EnumerateActions",
                                                  "s", "a(ssssssuuua{ss})", ("ret = " + actionsPython).c_str()));
  // The reply is only released; the cases then show whether the method took effect.
  if (reply) g_variant_unref(reply);
}

// Builds a Python tuple in the shape the EnumerateActions signature needs, with every field except
// the id fixed, e.g. action("a.b") gives "('a.b', 'd', '', 'v', '', '', 1, 1, 2, {})".
std::string action(const std::string& id) { return "('" + id + "', 'd', '', 'v', '', '', 1, 1, 2, {})"; }

}  // namespace

TEST(PolkitAvailability, OwnerConfirmationWorksOnlyWhereAnAuthorityKnowsTheAction) {
  const std::string noPolkit(PolkitAvailability::kNoPolkitText);
  const std::string noAction(PolkitAvailability::kNoPolkitActionText);
  test::TempDir temp;
  // A socket path inside a fresh temporary folder that nothing listens on.
  EXPECT_EQ(PolkitAvailability("unix:path=" + (temp.path() / "no-bus").string()).unavailableReason({}), noPolkit);
  const test::DBusTestBus emptyBus;
  EXPECT_EQ(PolkitAvailability(emptyBus.address()).unavailableReason({}), noPolkit);

  struct Case {
    const char* name;
    // An empty string leaves EnumerateActions unset, so the authority cannot list its actions.
    std::string actions;  // none: the template's authority, which cannot list them
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"cannot list", "", noPolkit},
      {"no actions", "[]", noAction},
      {"only others", "[" + action("org.freedesktop.login1.reboot") + ", " + action("com.brivanta.mac.confirm") + "]",
       noAction},
      {"installed", "[" + action("org.freedesktop.login1.reboot") + ", " + action(DeviceAuth::kActionId) + "]",
       std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh bus and authority for each case, so a method added for one case is never seen by the
    // next.
    const test::DBusTestBus bus;
    const test::DBusMockService authority(bus, kAuthority, test::DBusMockService::templateArguments("polkitd"));
    ASSERT_TRUE(authority.ready()) << "python3-dbusmock's polkitd template did not start";
    if (!c.actions.empty()) listActions(bus.address(), c.actions);
    EXPECT_EQ(PolkitAvailability(bus.address()).unavailableReason({}), c.reason) << c.name;
  }
}
