// Switches, allow-lists, the rate limit, the input readers and every error
// text of the "mac_" tools.

#include <gtest/gtest.h>

#include "localtools/desktop/mac_capability_error.h"
#include "localtools/desktop/mac_capability_store.h"
#include "localtools/desktop/mac_input.h"
#include "localtools/desktop/mac_rate_limiter.h"
#include "support/fake_monotonic_clock.h"
#include "support/temp_dir.h"

namespace bv {
namespace {

// Checks the parts under the mac_ tools. These are MacCapabilityStore's switches, shortcut
// allow-list and shared-calendar list kept in a Defaults file, MacInput's readers for shortcut
// names, optional text and bounded integers, MacRateLimiter on a fake monotonic clock, and the
// exact text of each MacCapabilityError. StoreTest gives each test a fresh temporary directory, so
// the store starts from its built-in defaults. Tests write through the store and read back through
// it or through defaults directly.
struct StoreTest : ::testing::Test {
  test::TempDir temp;
  Defaults defaults{temp.path() / "defaults.json"};
  MacCapabilityStore store{defaults};
};

// Each switch starts at its default (search, notifications and open on; shortcuts, calendar and
// reminders off). A string written under its key is ignored, and only setEnabled changes the
// value.
TEST_F(StoreTest, SwitchesReadTheirDefaultsUntilSetAndIgnoreForeignValues) {
  const std::pair<MacCapability, bool> fresh[] = {
      {MacCapability::spotlight, true},  {MacCapability::shortcuts, false},    {MacCapability::calendar, false},
      {MacCapability::reminders, false}, {MacCapability::notifications, true}, {MacCapability::open, true}};
  for (const auto& [capability, on] : fresh) {
    EXPECT_EQ(store.isEnabled(capability), on) << rawValue(capability);
    defaults.setString(MacCapabilityStore::enabledKey(capability), "yes");
    EXPECT_EQ(store.isEnabled(capability), on) << "a string reads as the default";
    store.setEnabled(capability, !on);
    EXPECT_EQ(store.isEnabled(capability), !on);
  }
  // The stored key is fixed text; a different key would leave values already saved unread.
  EXPECT_EQ(MacCapabilityStore::enabledKey(MacCapability::open), "BvMacCapability.open.enabled");
}

TEST_F(StoreTest, ShortcutAllowListTrimsRefusesBadNamesAndHoldsAHundred) {
  // Leading and trailing spaces and the newline are trimmed before the name is stored.
  EXPECT_TRUE(store.allowShortcut("  Daily Note \n"));
  EXPECT_EQ(store.allowedShortcuts(), std::vector<std::string>{"Daily Note"});
  for (const std::string& bad :
       std::vector<std::string>{"", "   ", "-rm", "tab\there", "bell\a", std::string(201, 'x'), "zero\u200bwidth"}) {
    EXPECT_FALSE(store.allowShortcut(bad)) << bad;
  }
  EXPECT_TRUE(store.allowShortcut(std::string(200, 'x')));
  // Fills the list to its cap of 100 entries, after which a new name is refused.
  for (int i = 0; store.allowedShortcuts().size() < 100; ++i) ASSERT_TRUE(store.allowShortcut("s" + std::to_string(i)));
  EXPECT_FALSE(store.allowShortcut("one more"));
  // A name already present answers true even at the cap, and the count stays at 100.
  EXPECT_TRUE(store.allowShortcut("Daily Note")) << "a name on the list still answers true";

  // Removal matches exact case, so the lower-case name removes nothing.
  store.disallowShortcut("daily note");
  EXPECT_EQ(store.allowedShortcuts().size(), 100u) << "letter case matters";
  store.disallowShortcut("Daily Note");
  EXPECT_EQ(store.allowedShortcuts().size(), 99u);
}

TEST(MacInput, AShortcutNameIsToldTheFirstRuleItBreaks) {
  using Fault = MacInput::ShortcutNameFault;
  // Length is counted in characters: 200 of these two-code-point characters are allowed.
  const std::string decomposed = "e\u0301";  // one character of two code points
  // The rows also fix the order of checks: length before the leading dash ("-" plus 200 is too
  // long), and the leading dash before a direction control.
  const std::pair<std::string, std::optional<Fault>> cases[] = {
      {"Morning routine", std::nullopt},
      {"Caf\u00e9 \U0001F4C5 \u05E9\u05DC\u05D5\u05DD", std::nullopt},
      {[&] {
         std::string name;
         for (int i = 0; i < 200; ++i) name += decomposed;
         return name;
       }(),
       std::nullopt},
      {"", Fault::empty},
      {std::string(201, 'x'), Fault::tooLong},
      {"-" + std::string(200, 'x'), Fault::tooLong},
      {"-rm", Fault::leadingDash},
      {"-\u202Eabc", Fault::leadingDash},
      {"invoice\u202Efdp.exe", Fault::controlCharacter},
      {"\u2066name\u2069", Fault::controlCharacter},
      {"right\u200Fmark", Fault::controlCharacter},
      {"arabic\u061Cmark", Fault::controlCharacter},
      {"tab\there", Fault::controlCharacter},
      {"line\nbreak", Fault::controlCharacter},
      {"bell\a", Fault::controlCharacter},
      {"zero\u200bwidth", Fault::controlCharacter},
  };
  for (const auto& [name, fault] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(MacInput::shortcutNameFault(name), fault);
    // isValidShortcutName is true exactly when no fault is reported.
    EXPECT_EQ(MacInput::isValidShortcutName(name), !fault.has_value());
  }
}

TEST_F(StoreTest, SharedCalendarsStaySortedAndAreWrittenEvenUnchanged) {
  store.setCalendar("B", true);
  store.setCalendar("A", true);
  // The list is kept sorted whatever the insertion order.
  EXPECT_EQ(store.sharedCalendars(), (std::vector<std::string>{"A", "B"}));
  store.setCalendar("B", false);
  // After the key is deleted, removing a calendar that was never shared still writes the list
  // back.
  defaults.remove(MacCapabilityStore::kCalendarAllowlistKey);
  store.setCalendar("missing", false);
  EXPECT_TRUE(defaults.contains(MacCapabilityStore::kCalendarAllowlistKey));
}

// Returns the limiter's error text, or "reserved" when a place was taken.
std::string rateLimitText(MacRateLimiter& limiter) {
  try {
    limiter.reserve();
  } catch (const MacCapabilityError& error) {
    return error.what();
  }
  return "reserved";
}

TEST(MacRateLimiter, FiveInTenMinutesOnTheMonotonicClock) {
  FakeMonotonicClock clock;
  MacRateLimiter limiter(5, 600, clock);
  // Five reservations at seconds 0 to 4 return the places left, 4 down to 0; the clock ends at 5
  // s.
  for (int left = 4; left >= 0; --left) {
    EXPECT_EQ(limiter.reserve(), left);
    clock.advance(1);
  }
  // The first place was taken 5 s ago.
  EXPECT_EQ(rateLimitText(limiter), "Notification limit reached (5 per 10 minutes). Try again in 595s.");
  // At 599.8 s, 0.2 s remain, and the wait is rounded up to 1 s.
  clock.advance(594.8);
  EXPECT_EQ(rateLimitText(limiter), "Notification limit reached (5 per 10 minutes). Try again in 1s.");
  clock.advance(0.2);  // exactly 600 s after the first
  // At 600 s the first place frees and is taken again; the next frees at 601 s, so the wait is
  // again 1 s.
  EXPECT_EQ(limiter.reserve(), 0);
  EXPECT_EQ(rateLimitText(limiter), "Notification limit reached (5 per 10 minutes). Try again in 1s.");
}

struct ReaderCase {
  ToolInput input;
  std::optional<std::string> value;  // none: no value
  std::string error;                 // empty: no error
};

TEST(MacInput, OptionalTextIsStrict) {
  // Missing, null and blank values read as no value. Other values are trimmed first, so a leading
  // space does not count toward the 200-character limit, but 201 letters do.
  const ReaderCase cases[] = {
      {{}, std::nullopt, ""},
      {{{"title", nullptr}}, std::nullopt, ""},
      {{{"title", " \n "}}, std::nullopt, ""},
      {{{"title", "  Hi  "}}, "Hi", ""},
      {{{"title", std::string(200, 'a')}}, std::string(200, 'a'), ""},
      {{{"title", " " + std::string(201, 'a')}}, std::nullopt, "Invalid input: title is longer than 200 characters."},
      // Characters, not bytes: 200 accented letters of two code points each.
      {{{"title",
         [] {
           std::string s;
           for (int i = 0; i < 200; ++i) s += "e\xcc\x81";
           return s;
         }()}},
       [] {
         std::string s;
         for (int i = 0; i < 200; ++i) s += "e\xcc\x81";
         return s;
       }(),
       ""},
      // Bytes too: 200 characters each carrying twenty combining marks.
      {{{"title",
         [] {
           std::string s;
           // Each character is one letter plus twenty two-byte marks, 41 bytes, so 200 of them
           // pass the character count but exceed the 3200-byte cap.
           for (int i = 0; i < 200; ++i) {
             s += "e";
             for (int m = 0; m < 20; ++m) s += "\xcc\x81";
           }
           return s;
         }()}},
       std::nullopt,
       "Invalid input: title is longer than 3200 bytes."},
      {{{"title", std::string("a\0b", 3)}}, std::nullopt, "Invalid input: title contains a null byte."},
      {{{"title", 3.0}}, std::nullopt, "Invalid input: title must be text."},
      {{{"title", true}}, std::nullopt, "Invalid input: title must be text."},
      {{{"title", JSONValue::Array{}}}, std::nullopt, "Invalid input: title must be text."},
  };
  // A success must come with no expected error, and a throw must match the expected text.
  for (const auto& c : cases) {
    try {
      EXPECT_EQ(MacInput::optional(c.input, "title", 200), c.value) << toJSONText(JSONValue(c.input));
      EXPECT_EQ(c.error, "");
    } catch (const MacCapabilityError& error) {
      EXPECT_EQ(error.what(), c.error) << toJSONText(JSONValue(c.input));
    }
  }
}

TEST(MacInput, WholeNumbersWithinTheirRange) {
  const std::string message = "Invalid input: days must be a whole number from 1 to 14.";
  // Missing or null reads as the default 7, and 3.0 counts as whole. Fractions, values outside 1
  // to 14, strings, booleans and 1e300 all give the same message.
  const std::pair<ToolInput, std::optional<std::int64_t>> cases[] = {
      {{}, 7},
      {{{"days", nullptr}}, 7},
      {{{"days", 3.0}}, 3},
      {{{"days", 14}}, 14},
      {{{"days", 3.5}}, std::nullopt},
      {{{"days", 0}}, std::nullopt},
      {{{"days", 15}}, std::nullopt},
      {{{"days", "7"}}, std::nullopt},
      {{{"days", true}}, std::nullopt},
      {{{"days", 1e300}}, std::nullopt},
  };
  for (const auto& [input, expected] : cases) {
    if (expected) {
      EXPECT_EQ(MacInput::integer(input, "days", 7, 1, 14), *expected);
    } else {
      try {
        MacInput::integer(input, "days", 7, 1, 14);
        ADD_FAILURE() << toJSONText(JSONValue(input));
      } catch (const MacCapabilityError& error) {
        EXPECT_EQ(error.what(), message);
      }
    }
  }
}

TEST(MacCapabilityError, EveryCaseReadsAsTheAgentSeesIt) {
  // Each factory's exact text; turnedOff uses a display name for each capability, so spotlight
  // reads as "File search".
  const std::pair<MacCapabilityError, std::string> cases[] = {
      {MacCapabilityError::turnedOff(MacCapability::shortcuts),
       "Shortcuts is off — turn it on in Brivanta Settings (Ctrl+,) → Mac capabilities."},
      {MacCapabilityError::turnedOff(MacCapability::spotlight),
       "File search is off — turn it on in Brivanta Settings (Ctrl+,) → Mac capabilities."},
      {MacCapabilityError::turnedOff(MacCapability::open),
       "Open files and links is off — turn it on in Brivanta Settings (Ctrl+,) → Mac capabilities."},
      {MacCapabilityError::shortcutNotAllowed("X"),
       "The shortcut “X” is not allowed — add it in Brivanta Settings (Ctrl+,) → Mac capabilities."},
      {MacCapabilityError::notApproved("The reminder"),
       "The reminder was not approved on the Mac, so nothing happened."},
      {MacCapabilityError::rateLimited(12), "Notification limit reached (5 per 10 minutes). Try again in 12s."},
      {MacCapabilityError::invalidInput("x"), "Invalid input: x"},
      {MacCapabilityError::failed("as is"), "as is"},
      {MacCapabilityError::calendarAccessOff(),
       "Calendar access is off — start Evolution Data Server, the desktop’s calendar service, or add a calendar in the "
       "desktop’s online accounts."},
      {MacCapabilityError::remindersAccessOff(),
       "Reminders access is off — start Evolution Data Server, the desktop’s calendar service, or add a task list in "
       "the desktop’s online accounts."},
      {MacCapabilityError::notificationsOff(),
       "Notifications are off — no notification service answers on this desktop; start one "
       "(org.freedesktop.Notifications)."},
      {MacCapabilityError::noSharedCalendars(),
       "No calendars are shared — choose them in Brivanta Settings (Ctrl+,) → Mac capabilities."},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.what(), text);
}

}  // namespace
}  // namespace bv
