/*
 * Tests how ownerAllowsSaving combines the BvRequireDeviceAuth setting with the platform's answer.
 * Only when the setting is on is the owner asked, and then saving follows the answer. When the
 * setting is off or was never written, saving proceeds without a prompt. A second test checks that
 * the settings accessors use the same key the savers read. A third checks that a stop requested
 * during the check surfaces as Cancelled rather than as a refusal.
 */
#include "api/identity/owner_confirmation.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <string>

#include "core/concurrency/cancelled.h"
#include "core/settings/defaults.h"
#include "support/fake_owner_confirming.h"
#include "support/temp_dir.h"

using namespace bv;

namespace {

// missing means the key is never written, which exercises the default reading.
enum class Setting { on, off, missing };

// What the platform answers: an owner who confirms, one who refuses or
// dismisses the prompt, and a machine where nothing can ask (no polkit, no
// agent), which answers false like a refusal.
enum class Owner { confirms, refuses, unavailable };

// saves is the expected result of ownerAllowsSaving. asked tells whether exactly one confirmation
// request must have been recorded.
struct Case {
  const char* name;
  Setting setting;
  Owner owner;
  bool saves;
  bool asked;
};

// Covers all nine combinations. With the setting on, the result follows the owner. With it off or
// missing, the result is always true and nobody is asked.
const Case kCases[] = {
    {"on, confirmed", Setting::on, Owner::confirms, true, true},
    {"on, refused", Setting::on, Owner::refuses, false, true},
    {"on, unavailable", Setting::on, Owner::unavailable, false, true},
    {"off, confirmed", Setting::off, Owner::confirms, true, false},
    {"off, refused", Setting::off, Owner::refuses, true, false},
    {"off, unavailable", Setting::off, Owner::unavailable, true, false},
    {"missing, confirmed", Setting::missing, Owner::confirms, true, false},
    {"missing, refused", Setting::missing, Owner::refuses, true, false},
    {"missing, unavailable", Setting::missing, Owner::unavailable, true, false},
};

// A fresh temporary directory per Store keeps one case's written setting from leaking into the
// next.
struct Store {
  test::TempDir temp;
  Defaults defaults{temp.path() / "defaults.json"};
};

}  // namespace

TEST(OwnerConfirmation, TheSettingDecidesWhetherTheOwnerIsAskedAndTheOwnerWhetherItSaves) {
  for (const Case& c : kCases) {
    // Built inside the loop so each case starts from an empty defaults file.
    Store store;
    // The key as the settings window and the other readers spell it.
    if (c.setting != Setting::missing) store.defaults.setBool("BvRequireDeviceAuth", c.setting == Setting::on);
    // refuses and unavailable both map to a fake that answers false, because the platform reports
    // both the same way.
    const test::FakeOwnerConfirming owner(c.owner == Owner::confirms);

    // An empty stop token means no stop can be requested during this call.
    EXPECT_EQ(ownerAllowsSaving(store.defaults, owner, {}), c.saves) << c.name;
    const auto requests = owner.requests();
    // ASSERT ends the test before requests[0] could be read from an empty list.
    ASSERT_EQ(requests.size(), c.asked ? 1u : 0u) << c.name;
    if (c.asked) {
      EXPECT_EQ(requests[0].reason, "Save these metrics to your weekly review") << c.name;
    }
  }
}

TEST(OwnerConfirmation, TheSettingsWindowWritesTheKeyTheSaversRead) {
  Store store;
  // A key that was never written reads as not requiring confirmation.
  EXPECT_FALSE(requiresOwnerConfirmation(store.defaults));
  setRequiresOwnerConfirmation(store.defaults, true);
  EXPECT_EQ(store.defaults.boolean("BvRequireDeviceAuth"), true);
  EXPECT_TRUE(requiresOwnerConfirmation(store.defaults));
  setRequiresOwnerConfirmation(store.defaults, false);
  EXPECT_EQ(store.defaults.boolean("BvRequireDeviceAuth"), false);
}

TEST(OwnerConfirmation, AStopWhileAskingIsACancellationNotARefusal) {
  Store store;
  store.defaults.setBool("BvRequireDeviceAuth", true);
  const test::FakeOwnerConfirming owner(false);
  std::stop_source stop;
  // The stop is requested before the call, so the check sees it at once. The fake would refuse,
  // yet the test expects an exception, not false.
  stop.request_stop();
  EXPECT_THROW(ownerAllowsSaving(store.defaults, owner, stop.get_token()), Cancelled);
}
