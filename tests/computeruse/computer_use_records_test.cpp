/*
 * Checks that the computer-use records survive encoding and decoding to JSON unchanged, and that
 * their decoders reject malformed input with a given error kind, path and key or message.
 * Observations must omit absent optional members and ignore unknown ones. Actions must carry
 * exactly one known case key. Step logs must compare field by field, and each error's text must be
 * its case name. The helpers in recordtest do the work: roundTrip encodes and decodes again,
 * written gives the encoded object, and expectFailures decodes each text and checks the error it
 * raises.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/records/record_test_support.h"
#include "computeruse/ax_records.h"
#include "computeruse/computer_use_action.h"
#include "computeruse/computer_use_error.h"
#include "core/json/codec.h"

using namespace bv;
using Action = ComputerUseAction;

namespace {

// Builds a two-node tree, a frame root holding one text field, so that nested children, set and
// unset optionals and fractional rectangles all take part in one round trip.
ObservedWindowState sampleObservation() {
  // The value holds a newline and quotes, so the round trip also tests string escaping; the title
  // is unset while the label and value are set.
  AXNodeSnapshot field{"ax_2",
                       "text",
                       std::nullopt,
                       std::string("Name"),
                       std::string("Ada\n\"x\""),
                       true,
                       true,
                       AXRect{10, 20.5, 300, 24},
                       {"activate"},
                       {}};
  AXNodeSnapshot root{"ax_1", "frame", std::string("Form"),    std::nullopt, std::nullopt,
                      true,   false,   AXRect{0, 0, 640, 480}, {},           {field}};
  // The node count of 2 matches the root and its one child, and one secure field is counted as
  // redacted.
  return ObservedWindowState{4242, "Editor", std::string("Form"), AXRect{0, 0, 640, 480}, "2026-01-02T03:04:05Z", 2,
                             1,    {root}};
}

}  // namespace

TEST(ComputerUseRecords, AnObservationRoundTripsAndLeavesAbsentFieldsOut) {
  const ObservedWindowState state = sampleObservation();
  EXPECT_EQ(recordtest::roundTrip(state, decodeObservedWindowState), state);

  // Absent optionals must be dropped from the output, not written as null.
  const auto root = recordtest::written(state.tree[0]);
  EXPECT_FALSE(root.contains("label"));
  EXPECT_FALSE(root.contains("value"));
  // Clearing the title, the frame and the tree checks that the top-level optionals are omitted
  // too, and that an empty tree still round trips.
  ObservedWindowState appRoot = state;
  appRoot.windowTitle.reset();
  appRoot.windowFrame.reset();
  appRoot.tree.clear();
  const auto top = recordtest::written(appRoot);
  EXPECT_FALSE(top.contains("windowTitle"));
  EXPECT_FALSE(top.contains("windowFrame"));
  EXPECT_EQ(recordtest::roundTrip(appRoot, decodeObservedWindowState), appRoot);
}

TEST(ComputerUseRecords, UnknownMembersAreIgnoredAndNullReadsAsAbsent) {
  // The null windowTitle must decode as absent, and the unknown extra member, nested as it is,
  // must be skipped without error.
  const char* text = R"({"pid":7,"appName":"A","capturedAt":"t","nodeCount":0,"redactedSecureFields":1,"tree":[],)"
                     R"("windowTitle":null,"extra":{"deep":[1,2]}})";
  const auto state = json::decodeText(text, decodeObservedWindowState);
  EXPECT_EQ(state.pid, 7);
  EXPECT_FALSE(state.windowTitle);
  EXPECT_EQ(state.redactedSecureFields, 1);
  // 4294967296 is 2^32, one past what pid can hold, so it fails as dataCorrupted at path pid. The
  // missing tree fails at the top, with key tree. A node without a role reports the path
  // tree.Index 0.
  recordtest::expectFailures(
      {
          {R"({"pid":4294967296,"appName":"A","capturedAt":"t","nodeCount":0,"redactedSecureFields":0,"tree":[]})",
           json::DecodeError::Kind::dataCorrupted, "pid", ""},
          {R"({"pid":1,"appName":"A","capturedAt":"t","nodeCount":0,"redactedSecureFields":0})",
           json::DecodeError::Kind::keyNotFound, "", "tree"},
          {R"({"pid":1,"appName":"A","capturedAt":"t","nodeCount":0,"redactedSecureFields":0,"tree":[{"ref":"ax_1"}]})",
           json::DecodeError::Kind::keyNotFound, "tree.Index 0", "role"},
      },
      decodeObservedWindowState);
}

TEST(ComputerUseRecords, EveryActionRoundTrips) {
  // The cases cover each kind of action, non-ASCII text, an empty string and the extremes of the
  // value ranges: -2147483647 - 1 is the lowest 32-bit int, written this way because 2147483648
  // does not fit in an int literal. 65535 is the highest key code, since 70000 and -1 are rejected
  // below.
  const std::vector<Action> actions = {
      {Action::Press{"ax_1"}},
      {Action::SetValue{"ax_2", "héllo \u2026"}},
      {Action::Raise{"ax_3"}},
      {Action::ClickPoint{1.5, -2, true}},
      {Action::TypeText{""}},
      {Action::Scroll{0, 0, -2147483647 - 1}},
      {Action::Hotkey{65535, {"command", "shift"}}},
      {Action::Hotkey{0, {}}},
  };
  for (const auto& action : actions) {
    // On failure the encoded JSON is printed, to show which action broke.
    EXPECT_EQ(recordtest::roundTrip(action, decodeComputerUseAction), action) << json::write(encode(action));
  }
  // The action is written as an object with one case key wrapping its members, and here the
  // members come out in alphabetical order.
  EXPECT_EQ(json::write(encode(Action{Action::ClickPoint{3, 4, false}})),
            R"({"clickPoint":{"doubleClick":false,"x":3,"y":4}})");
}

// Two case keys, an unknown key and no key all fail with the same typeMismatch message. After
// that, range errors and missing or mistyped members are reported under the case's path, and an
// array is not accepted as an action.
TEST(ComputerUseRecords, AnActionNeedsExactlyOneKnownCaseKey) {
  const std::string oneKey = "Invalid number of keys found, expected one.";
  recordtest::expectFailures(
      {
          {R"({"press":{"ref":"a"},"raise":{"ref":"b"}})", json::DecodeError::Kind::typeMismatch, "", oneKey},
          {R"({"click":{"ref":"a"}})", json::DecodeError::Kind::typeMismatch, "", oneKey},
          {R"({})", json::DecodeError::Kind::typeMismatch, "", oneKey},
          {R"({"hotkey":{"keyCode":70000,"modifiers":[]}})", json::DecodeError::Kind::dataCorrupted, "hotkey.keyCode",
           ""},
          {R"({"hotkey":{"keyCode":-1,"modifiers":[]}})", json::DecodeError::Kind::dataCorrupted, "hotkey.keyCode", ""},
          {R"({"scroll":{"x":0,"y":0,"deltaY":2147483648}})", json::DecodeError::Kind::dataCorrupted, "scroll.deltaY",
           ""},
          {R"({"setValue":{"ref":"a"}})", json::DecodeError::Kind::keyNotFound, "setValue", "text"},
          {R"({"clickPoint":{"x":1,"y":2,"doubleClick":1}})", json::DecodeError::Kind::typeMismatch,
           "clickPoint.doubleClick", ""},
          {R"(["press"])", json::DecodeError::Kind::typeMismatch, "", ""},
      },
      decodeComputerUseAction);
  // Other members are not counted.
  EXPECT_EQ(json::decodeText(R"({"raise":{"ref":"r"},"note":"x"})", decodeComputerUseAction),
            (Action{Action::Raise{"r"}}));
}

TEST(ComputerUseRecords, StepLogsRoundTripAndCompareEveryField) {
  const ComputerUseStepLog log{"s1", 3, "2026-01-01T00:00:00Z", "Pressed OK", {Action::Press{"ax_4"}}};
  // A step log nests an action, so its round trip also goes through the action's single-key
  // encoding.
  EXPECT_EQ(recordtest::roundTrip(log, decodeComputerUseStepLog), log);
  ComputerUseStepLog other = log;
  other.summary = "Pressed Cancel";
  // Changing the summary alone makes the logs unequal, which shows that summary takes part in
  // equality.
  EXPECT_NE(other, log);
  // A log without its action fails with keyNotFound for action at the top level.
  recordtest::expectFailures({{R"({"id":"s","stepIndex":1,"timestamp":"t","summary":"x"})",
                               json::DecodeError::Kind::keyNotFound, "", "action"}},
                             decodeComputerUseStepLog);
}

TEST(ComputerUseError, ItsTextIsTheCaseName) {
  EXPECT_STREQ(ComputerUseError(ComputerUseError::Case::sessionLocked).what(), "sessionLocked");
  EXPECT_STREQ(ComputerUseError(ComputerUseError::Case::accessibilityNotTrusted).what(), "accessibilityNotTrusted");
  // A case with a reference puts it in parentheses after the case name.
  EXPECT_STREQ(ComputerUseError::elementNotFound("ax_9").what(), "elementNotFound(ax_9)");
  // Equality also compares the message, not just the case.
  EXPECT_EQ(ComputerUseError::actionFailed("a"), ComputerUseError::actionFailed("a"));
  EXPECT_NE(ComputerUseError::actionFailed("a"), ComputerUseError::actionFailed("b"));
  EXPECT_NE(ComputerUseError(ComputerUseError::Case::disarmed), ComputerUseError(ComputerUseError::Case::idleTimeout));
}
