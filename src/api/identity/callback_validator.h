#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace bv {

// Checks the addresses that the browser sends back to the app's URL scheme
// after a sign-in or pairing, and hands out the authorization code of the one
// pending flow at most once. Main thread only.
class CallbackValidator {
 public:
  enum class Purpose { webSession, pairing };

  struct Intent {
    Purpose purpose = Purpose::webSession;
    std::string state;
    bool operator==(const Intent&) const = default;
  };

  struct Outcome {
    enum class Case { resumeRequested, authorized };
    Case kind = Case::resumeRequested;
    // The authorization code; empty for resumeRequested.
    std::string code;

    static Outcome resumeRequested() { return {Case::resumeRequested, {}}; }
    static Outcome authorized(std::string code) { return {Case::authorized, std::move(code)}; }
    bool operator==(const Outcome&) const = default;
  };

  // superseded: the finish of a flow of the pending one's purpose that a
  // later one replaced (an earlier page the user approved after all).
  enum class Rejection {
    wrongScheme,
    unexpectedShape,
    nothingPending,
    purposeMismatch,
    badQuery,
    stateMismatch,
    superseded,
  };

  using Result = std::variant<Outcome, Rejection>;

  // The flow now waiting for its callback; set and cleared by the owner.
  std::optional<Intent> pending;
  // Flows the owner replaced with a later one before their callback came,
  // the latest last; their callbacks are told apart from forged ones.
  std::vector<Intent> superseded;

  // Never fails: every problem is a Rejection, which leaves `pending` as it
  // was. Only an accepted "/finish" address clears it.
  Result validate(std::string_view address);

  // Equal texts; the running time depends only on the two lengths.
  static bool constantTimeEqual(std::string_view a, std::string_view b);
};

}  // namespace bv
