/*
 * Checks NewWindowRequests, which decides for each window the engine asks to open whether the
 * workspace document opened it or something else did. On the page's side, each window.open or
 * followed link is noted by token, kind and URL. The page also reports when a token's turn ended
 * and, through the id that noted returned, whether the request went ahead. On the engine's side, a
 * request arrives with a kind, a URL and a callback. A window is the workspace's only when an
 * unspent note of its kind and address went ahead in that turn, and one note serves one window.
 * Decisions can come later than the request, so the tests record them in the order the callbacks
 * run.
 */
#include "app/model/web/new_window_requests.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bv {
namespace {

using Kind = NewWindowRequests::Kind;
using Opener = NewWindowRequests::Opener;
constexpr Opener workspace = Opener::workspaceDocument;
constexpr Opener other = Opener::other;

// What the app hears, in the order the page's process and the engine sent it.
struct Step {
  // Each step maps to one call: note to noted, ended to ended, settle to settled, ask to
  // engineAsked, clear to clear.
  enum class Op { note, ended, settle, ask, clear } op;
  std::uint32_t token = 0;
  Kind kind = Kind::open;
  std::string url;
  bool wentAhead = false;
};
Step note(std::uint32_t token, Kind kind, std::string url) {
  return {Step::Op::note, token, kind, std::move(url), false};
}
Step ended(std::uint32_t token) { return {Step::Op::ended, token, Kind::open, {}, false}; }
Step settle(std::uint32_t token, bool wentAhead) { return {Step::Op::settle, token, Kind::open, {}, wentAhead}; }
Step ask(Kind kind, std::string url) { return {Step::Op::ask, 0, kind, std::move(url), false}; }
Step clear() { return {Step::Op::clear, 0, Kind::open, {}, false}; }

TEST(NewWindowRequestsTest, AWindowIsTheWorkspacesOnlyWhenItsOwnRequestWentAheadInThatTurn) {
  const std::string x = "https://brivanta.example/w/acme/x";
  const std::string y = "https://brivanta.example/w/acme/y";
  struct Case {
    const char* name;
    std::vector<Step> steps;
    // Each window, as it was decided.
    std::vector<std::pair<std::string, Opener>> decided;
  };
  // In "one note serves one window", the first request holds the note and waits for settle. The
  // second finds no note left and is decided other at once, so it is recorded first. In "the main
  // frame navigates", clear decides the waiting x as other's and drops the note for y.
  const Case cases[] = {
      {"window.open the engine acts on",
       {note(1, Kind::open, x), ask(Kind::open, x), ended(1), settle(1, true)},
       {{x, workspace}}},
      {"window.open the popup blocker stopped, then another's",
       {note(1, Kind::open, x), ended(1), settle(1, true), ask(Kind::open, x)},
       {{x, other}}},
      {"a window.open's window at another address spends its note",
       {note(1, Kind::open, x), ask(Kind::open, y), ask(Kind::open, x), ended(1)},
       {{y, other}, {x, other}}},
      {"window.open inside window.open",
       {note(1, Kind::open, x), note(2, Kind::open, y), ask(Kind::open, y), ended(2), ask(Kind::open, x), ended(1)},
       {{y, workspace}, {x, workspace}}},
      {"a link the page let go ahead",
       {note(1, Kind::follow, x), ask(Kind::follow, x), settle(1, true)},
       {{x, workspace}}},
      {"a link the page cancelled, and another's in that turn",
       {note(1, Kind::follow, x), ask(Kind::follow, x), settle(1, false)},
       {{x, other}}},
      {"a link's note settled before any window",
       {note(1, Kind::follow, x), settle(1, true), ask(Kind::follow, x)},
       {{x, other}}},
      {"one note serves one window",
       {note(1, Kind::follow, x), ask(Kind::follow, x), ask(Kind::follow, x), settle(1, true)},
       {{x, other}, {x, workspace}}},
      {"a link at another address", {note(1, Kind::follow, x), ask(Kind::follow, y), settle(1, true)}, {{y, other}}},
      {"a window at another address spends the link's note",
       {note(1, Kind::follow, x), ask(Kind::follow, y), ask(Kind::follow, x), settle(1, true)},
       {{y, other}, {x, other}}},
      {"a window after the link's turn ended",
       {note(1, Kind::follow, x), ended(1), ask(Kind::follow, x), settle(1, true)},
       {{x, other}}},
      {"a window asked for in the link's turn waits past its end",
       {note(1, Kind::follow, x), ask(Kind::follow, x), ended(1), settle(1, true)},
       {{x, workspace}}},
      {"a link clicked inside another's click that made no window",
       {note(1, Kind::follow, x), note(2, Kind::follow, y), ask(Kind::follow, x), ask(Kind::follow, y), settle(1, true),
        settle(2, true)},
       {{y, other}, {x, workspace}}},
      {"links clicked inside another's click",
       {note(1, Kind::follow, x), note(2, Kind::follow, y), ask(Kind::follow, y), ask(Kind::follow, x), settle(1, true),
        settle(2, true)},
       {{x, workspace}, {y, workspace}}},
      {"a window.open's note serves no link, a link's no window.open",
       {note(1, Kind::open, x), ask(Kind::follow, x), ended(1), note(2, Kind::follow, y), ask(Kind::open, y),
        settle(2, true)},
       {{x, other}, {y, other}}},
      {"the main frame navigates",
       {note(1, Kind::follow, x), ask(Kind::follow, x), note(2, Kind::open, y), clear(), settle(1, true),
        ask(Kind::open, y)},
       {{x, other}, {y, other}}},
      {"nothing noted", {ask(Kind::open, x), ask(Kind::follow, x)}, {{x, other}, {x, other}}},
  };
  for (const auto& c : cases) {
    NewWindowRequests requests;
    std::map<std::uint32_t, std::uint64_t> ids;
    std::vector<std::pair<std::string, Opener>> decided;
    for (const auto& step : c.steps) {
      switch (step.op) {
        // noted returns the id that settled later takes, kept here by token.
        case Step::Op::note: ids[step.token] = requests.noted(step.token, step.kind, step.url); break;
        case Step::Op::ended: requests.ended(step.token); break;
        // ids.at requires the token to have been noted earlier in the same script.
        case Step::Op::settle: requests.settled(ids.at(step.token), step.wentAhead); break;
        case Step::Op::ask:
          // The callback captures its own URL so each decision is recorded against the window that
          // was requested.
          requests.engineAsked(step.kind, step.url,
                               [&decided, url = step.url](Opener opener) { decided.emplace_back(url, opener); });
          break;
        case Step::Op::clear: requests.clear(); break;
      }
    }
    EXPECT_EQ(decided, c.decided) << c.name;
  }
}

// The window acts as it is decided: its load clears the notes.
TEST(NewWindowRequestsTest, AWindowThatClearsTheNotesAsItActsLeavesTheOthersDecidedOnce) {
  NewWindowRequests requests;
  const std::string x = "https://brivanta.example/w/acme/x";
  const std::string y = "https://brivanta.example/w/acme/y";
  std::vector<std::string> decided;
  const auto first = requests.noted(1, Kind::follow, x);
  // This callback clears the notes while deciding, as a window's load would.
  requests.engineAsked(Kind::follow, x, [&](Opener opener) {
    decided.push_back(x + (opener == workspace ? " in the view" : " in the browser"));
    requests.clear();
  });
  const auto second = requests.noted(2, Kind::follow, y);
  requests.engineAsked(Kind::follow, y, [&](Opener opener) {
    decided.push_back(y + (opener == workspace ? " in the view" : " in the browser"));
  });
  // Settling the first note decides x as the workspace's, and its clear drops the second note. y
  // is then decided other during that clear, and settling the second id decides nothing more, so
  // there are two decisions in all.
  requests.settled(first, true);
  requests.settled(second, true);
  EXPECT_EQ(decided, (std::vector<std::string>{x + " in the view", y + " in the browser"}));
}

}  // namespace
}  // namespace bv
