/*
 * Tests the walk that turns an accessibility element tree into numbered snapshot nodes, and the
 * live backend that picks a root and runs that walk. The tests use fake elements whose counters
 * (contentReads, childrenAsked) record what the walk touched. The helpers build trees and read
 * results back: chain gives a one-child column, secret gives an element with a secure role, and
 * refsInOrder and depthOf inspect the output. Each test passes the limits to walkWindow directly,
 * with an empty stop token unless cancellation is being tested.
 */
#include "computeruse/window_snapshot.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

#include <functional>

#include "computeruse/computer_use_error.h"
#include "computeruse/fake_accessibility.h"
#include "computeruse/live_computer_use_backend.h"
#include "core/concurrency/cancelled.h"
#include "core/time/iso8601.h"

using namespace bv;
using test::FakeElement;

namespace {

using Element = std::shared_ptr<FakeElement>;

// A chain `depth` levels below the root, each element with one child.
Element chain(int depth) {
  // The result has depth + 1 elements: chain(0) is the root alone, and chain(40) is 41 panels.
  Element top = FakeElement::make("panel");
  Element at = top;
  for (int i = 0; i < depth; ++i) {
    at->children.push_back(FakeElement::make("panel"));
    at = at->children.back();
  }
  return top;
}

// "password text" is a role the SecureElement cases mark as secure, so this element is redacted
// wherever it sits.
Element secret(std::vector<Element> kids = {}) { return FakeElement::make("password text", std::move(kids)); }

// Pre-order flattening: a node's ref comes before its children's, and sibling roots follow in
// order. This matches the order in which the walk hands out ax_ numbers.
std::vector<std::string> refsInOrder(const std::vector<AXNodeSnapshot>& nodes) {
  std::vector<std::string> out;
  std::function<void(const AXNodeSnapshot&)> visit = [&](const AXNodeSnapshot& n) {
    out.push_back(n.ref);
    for (const auto& c : n.children) visit(c);
  };
  for (const auto& n : nodes) visit(n);
  return out;
}

// Counts edges on the longest downward path, so a lone node is 0 and a root with one child is 1.
int depthOf(const AXNodeSnapshot& n) {
  int deepest = 0;
  for (const auto& c : n.children) deepest = std::max(deepest, depthOf(c) + 1);
  return deepest;
}

}  // namespace

TEST(SecureElement, SecretRolesSubrolesAndDescriptionsAreSecure) {
  // By these cases, a role counts only as the exact "password text": letter case matters, and
  // "secure text" fails. Subroles "password" and "SecureField" count, and so do descriptions
  // containing "Secure" or "PASSWORD" in any case. A soft hyphen inside the word defeats the
  // match, and all fields absent is not secure.
  struct Case {
    std::optional<std::string> role, subrole, description;
    bool secure;
  };
  for (const auto& c : {
           Case{"password text", std::nullopt, std::nullopt, true},
           Case{"text", "password", std::nullopt, true},
           Case{"text", "SecureField", std::nullopt, true},
           Case{"text", std::nullopt, "Secure input", true},
           Case{"text", std::nullopt, "PASSWORD box", true},
           Case{"text", std::nullopt, "Pass\u00adword", false},
           Case{"text", "email", "text", false},
           Case{"secure text", std::nullopt, std::nullopt, false},  // the role alone is never searched
           Case{"Password Text", std::nullopt, std::nullopt, false},
           Case{std::nullopt, std::nullopt, std::nullopt, false},
       }) {
    EXPECT_EQ(isSecureElement(c.role, c.subrole, c.description), c.secure)
        << c.role.value_or("-") << " / " << c.subrole.value_or("-") << " / " << c.description.value_or("-");
  }
}

TEST(WindowWalk, ReadsEachKeptElementWithItsDefaultsInOrder) {
  Element field = FakeElement::make("text");
  field->valueText = "plain value";
  field->focusedFlag = true;
  field->frameRect = AXRect{1, 2, 3, 4};
  field->actionNames = {"activate", "focus"};
  Element bare = FakeElement::make("label");
  // Without a role, the snapshot below reports "AXUnknown".
  bare->roleText.reset();
  Element root = FakeElement::make("frame", {field, bare});
  root->titleText = "Form";
  root->labelText = "A form";
  root->enabledFlag = false;

  // The arguments are maxDepth 6, maxNodes 180 and an empty stop token.
  const WindowWalk walk = walkWindow(root, 6, 180, {});
  ASSERT_EQ(walk.tree.size(), 1u);
  const AXNodeSnapshot& top = walk.tree[0];
  EXPECT_EQ(top.ref, "ax_1");
  EXPECT_EQ(top.title, "Form");
  EXPECT_EQ(top.label, "A form");
  EXPECT_FALSE(top.enabled);
  ASSERT_EQ(top.children.size(), 2u);
  // The child keeps its own value, focus, frame and actions, and its unset title and label stay
  // empty. It is still enabled although its parent is not, so the flag is read per element and not
  // inherited.
  EXPECT_EQ(top.children[0], (AXNodeSnapshot{"ax_2",
                                             "text",
                                             std::nullopt,
                                             std::nullopt,
                                             "plain value",
                                             true,
                                             true,
                                             AXRect{1, 2, 3, 4},
                                             {"activate", "focus"},
                                             {}}));
  EXPECT_EQ(top.children[1],
            (AXNodeSnapshot{
                "ax_3", "AXUnknown", std::nullopt, std::nullopt, std::nullopt, true, false, std::nullopt, {}, {}}));
  EXPECT_EQ(walk.nodeCount, 3);
  EXPECT_EQ(walk.references.size(), 3u);
  // The map holds the very element that was walked, compared by pointer, so later actions can
  // reach it by its ref.
  EXPECT_EQ(walk.references.at("ax_2"), field);
}

TEST(WindowWalk, SecretFieldsAndEverythingUnderThemAreCountedNeverRead) {
  std::vector<Element> tenKids;
  for (int i = 0; i < 10; ++i) tenKids.push_back(FakeElement::make("text"));
  Element hidden = secret(tenKids);
  hidden->valueText = "hunter2";
  Element described = FakeElement::make("text");
  // The role description is what gets searched as the description here, so "Password" makes this
  // plain "text" element secret.
  described->roleDescriptionText = "Password";
  described->valueText = "hunter3";
  Element plain = FakeElement::make("text");
  plain->valueText = "visible";
  Element root = FakeElement::make("frame", {hidden, described, plain});

  const WindowWalk walk = walkWindow(root, 6, 180, {});
  // Only hidden and described are counted. The ten children under hidden add nothing, so the walk
  // never enters a secret element's subtree.
  EXPECT_EQ(walk.redactedSecureFields, 2);
  EXPECT_EQ(walk.nodeCount, 2);
  // Secret elements use no ref numbers: plain gets ax_2, not ax_3 or ax_4.
  EXPECT_EQ(refsInOrder(walk.tree), (std::vector<std::string>{"ax_1", "ax_2"}));
  EXPECT_EQ(walk.tree[0].children.at(0).value, "visible");
  EXPECT_EQ(hidden->contentReads, 0);
  EXPECT_EQ(described->contentReads, 0);
  for (const auto& kid : tenKids) EXPECT_EQ(kid->contentReads, 0);

  // A secret root leaves the tree empty.
  const WindowWalk secretRoot = walkWindow(secret(), 6, 180, {});
  // Even a secret root is counted as one redaction while the tree stays empty.
  EXPECT_TRUE(secretRoot.tree.empty());
  EXPECT_EQ(secretRoot.nodeCount, 0);
  EXPECT_EQ(secretRoot.redactedSecureFields, 1);
}

TEST(WindowWalk, DepthAndNodeLimitsHold) {
  struct Case {
    std::int64_t maxDepth, maxNodes, nodes;
    int depth;
  };
  for (const auto& c : {
           // With maxDepth counted in levels below the root, maxDepth 6 keeps 7 of the chain's 41
           // panels. In the {3, 2} case the node limit wins: the root plus one child, depth 1.
           Case{6, 180, 7, 6},                     // seven levels at most
           Case{0, 180, 1, 0},                     // the root alone
           Case{20, 1, 1, 0},                      // the root alone, whatever the depth
           Case{3, 2, 2, 1}, Case{-1, 180, 0, 0},  // nothing
       }) {
    const WindowWalk walk = walkWindow(chain(40), c.maxDepth, c.maxNodes, {});
    EXPECT_EQ(walk.nodeCount, c.nodes) << c.maxDepth << "/" << c.maxNodes;
    // An empty tree has no element 0 to measure, so depth is checked only when a node was kept.
    if (c.nodes > 0) {
      EXPECT_EQ(depthOf(walk.tree.at(0)), c.depth) << c.maxDepth << "/" << c.maxNodes;
    }
  }

  // maxNodes 0: nothing counted, not even a secret root.
  const WindowWalk none = walkWindow(secret(), 6, 0, {});
  // Compare the secret root at maxNodes 180, which was redacted once: here the node limit stops
  // the walk before the root is even classified.
  EXPECT_TRUE(none.tree.empty());
  EXPECT_EQ(none.redactedSecureFields, 0);

  // A wide tree stops at the limit, and the reference numbers follow the
  // walk's order with no gaps.
  std::vector<Element> wide;
  for (int i = 0; i < 5000; ++i) wide.push_back(FakeElement::make("cell", {FakeElement::make("text")}));
  const WindowWalk walk = walkWindow(FakeElement::make("table", wide), 6, 180, {});
  // In pre-order the table is ax_1 and each cell is followed by its text. So ax_2..ax_179 are
  // cells 0..88 with their texts, and ax_180 is cell 89 before its text is reached. Cell 100 is
  // never read.
  EXPECT_EQ(walk.nodeCount, 180);
  const auto refs = refsInOrder(walk.tree);
  ASSERT_EQ(refs.size(), 180u);
  EXPECT_EQ(refs.back(), "ax_180");
  EXPECT_EQ(wide[100]->contentReads, 0);  // far past the limit: never read
}

// Children that never resolve, or secret ones, count against the node limit
// as they are asked for: a window claiming 2^31 - 1 of them ends the walk.
TEST(WindowWalk, EveryChildAskedForCountsAgainstTheNodeLimit) {
  Element unresolved = FakeElement::make("frame");
  unresolved->claimedChildren = 2147483647;
  const WindowWalk empty = walkWindow(unresolved, 6, 180, {});
  EXPECT_EQ(empty.nodeCount, 1);
  // The root takes 1 slot, and 179 asks for children that never resolve fill the limit of 180. So
  // the walk stops asking despite the claimed 2^31 - 1.
  EXPECT_EQ(unresolved->childrenAsked, 179);

  std::vector<Element> secrets;
  for (int i = 0; i < 5000; ++i) secrets.push_back(secret());
  Element form = FakeElement::make("form", secrets);
  const WindowWalk walk = walkWindow(form, 6, 180, {});
  EXPECT_EQ(walk.nodeCount, 1);
  // Each secret child also uses a slot when asked for, so redactions are capped by the node limit
  // too: 179, not 5000.
  EXPECT_EQ(walk.redactedSecureFields, 179);
  EXPECT_EQ(form->childrenAsked, 179);
}

TEST(WindowWalk, AStopEndsTheWalk) {
  std::stop_source stop;
  stop.request_stop();
  // A stop requested before the walk makes it throw Cancelled instead of returning any partial
  // tree.
  EXPECT_THROW(walkWindow(chain(3), 6, 180, stop.get_token()), Cancelled);
}

TEST(LiveBackend, TheRootIsTheFocusedWindowElseTheFirstElseTheApplication) {
  auto service = std::make_shared<test::FakeAccessibilityService>();
  const Date at = *ISO8601Timestamp::date("2026-03-04T05:06:07.900Z");
  FakeClock clock(at);
  LiveComputerUseBackend backend(service, clock);

  // No window: the application itself, without title or frame.
  service->app->titleText = "App title";
  ObservedWindowState state = backend.observe(77, "Editor", 6, 180, {});
  EXPECT_EQ(state.pid, 77);
  EXPECT_EQ(state.appName, "Editor");
  EXPECT_FALSE(state.windowTitle);
  EXPECT_FALSE(state.windowFrame);
  // The clock's .900 fraction is dropped, not rounded up: capturedAt is written to whole seconds.
  EXPECT_EQ(state.capturedAt, "2026-03-04T05:06:07Z");
  ASSERT_EQ(state.tree.size(), 1u);
  // With no window, the application itself is the root. Its "App title" does not become
  // windowTitle.
  EXPECT_EQ(state.tree[0].role, "application");

  Element first = FakeElement::make("frame");
  first->titleText = "First";
  service->app->first = first;
  // A first window, once present, replaces the application as the root.
  EXPECT_EQ(backend.observe(77, "Editor", 6, 180, {}).windowTitle, "First");

  Element focused = FakeElement::make("dialog");
  focused->titleText = "Focused";
  focused->frameRect = AXRect{5, 6, 70, 80};
  // A focused child wins over the first window, and its frame becomes windowFrame.
  service->app->focusedChild = focused;
  state = backend.observe(77, "Editor", 6, 180, {});
  EXPECT_EQ(state.windowTitle, "Focused");
  EXPECT_EQ(state.windowFrame, (AXRect{5, 6, 70, 80}));
  EXPECT_EQ(state.tree.at(0).role, "dialog");
}

TEST(LiveBackend, EachObservationReplacesTheProcesssReferences) {
  auto service = std::make_shared<test::FakeAccessibilityService>();
  LiveComputerUseBackend backend(service);
  service->app->first = FakeElement::make("frame", {FakeElement::make("text"), FakeElement::make("text")});
  backend.observe(5, "A", 6, 180, {});
  // References cover the whole tree: the frame plus its two texts.
  EXPECT_EQ(backend.references(5).size(), 3u);
  Element only = FakeElement::make("frame");
  service->app->first = only;
  backend.observe(5, "A", 6, 180, {});
  const auto refs = backend.references(5);
  // The second observation of pid 5 replaces the three earlier references instead of adding to
  // them.
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs.at("ax_1"), only);
  // A pid that was never observed has no references.
  EXPECT_TRUE(backend.references(6).empty());
}

TEST(LiveBackend, WithoutTrustNothingIsRead) {
  auto service = std::make_shared<test::FakeAccessibilityService>();
  service->trusted = false;
  LiveComputerUseBackend backend(service);
  try {
    backend.observe(5, "A", 6, 180, {});
    FAIL() << "observed without trust";
  } catch (const ComputerUseError& error) {
    EXPECT_EQ(error.kind(), ComputerUseError::Case::accessibilityNotTrusted);
  }
  // Trust is checked before any application lookup, so an untrusted service is never asked for the
  // app.
  EXPECT_EQ(service->applicationCalls, 0);
}
