#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace bv {

// A failure of sending something to the workspace, as windows and
// notifications tell it to a person: what went wrong and what they can do.
// The error's own what() stays what the log and the agent see.
struct FailureSentence {
  // One sentence: "The workspace didn't answer within 60 seconds."
  std::string what;
  // "Try again.", "Try again later.", "Update Brivanta, then try again.", …;
  // empty when nothing the person does here helps.
  std::string remedy;
  // Doing the same again, now or a little later, may work.
  bool retry = false;

  // The two sentences together.
  std::string text() const { return remedy.empty() ? what : what + " " + remedy; }
  bool operator==(const FailureSentence&) const = default;
};

// The sentence for a failure of the workspace API, its transport, the
// capture rules, a capture submission or a step; any other failure gets a
// general one. `subject` names what was being sent: "the capture", "the
// metrics".
FailureSentence failureSentence(const std::exception_ptr& failure, std::string_view subject);

}  // namespace bv
