/*
 * Works out which conversation, turn and starting step a claimed chat turn has from the claim's
 * run id and its input references. The resume index is read from a "stepidx_" checkpoint id by a
 * strict sign-and-digits parser.
 */
#include "runner/chat_turn_identity.h"

#include <charconv>
#include <limits>

namespace bv {

std::optional<std::int64_t> parseResumeIndex(std::string_view text) {
  bool negative = false;
  // A lone "+" or "-" leaves the text empty, so it reads as none below.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Digits only, so from_chars either reads all of them or reports the overflow.
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (negative) {
    // "-9223372036854775808" still fits; anything beyond does not.
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) return std::nullopt;
    // Any negative value that fits in 64 bits resumes at 0: "-2" gives 0, while
    // "-99999999999999999999" gives none.
    return 0;
  }
  if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

ChatTurnIdentity chatTurnIdentity(const ClaimDescriptor& claim) {
  // Both ids start as the run id, so a claim without a conversation input uses the run id for the
  // conversation.
  ChatTurnIdentity identity{claim.runId, claim.runId, 0};
  bool conversationFound = false;
  bool checkpointFound = false;
  for (const InputRef& input : claim.inputRefs) {
    if (input.kind == InputRef::Kind::conversation && !conversationFound) {
      identity.conversationId = input.id;
      conversationFound = true;
    } else if (input.kind == InputRef::Kind::checkpoint && !checkpointFound &&
               std::string_view(input.id).starts_with(kResumeIndexPrefix)) {
      identity.startIndex = parseResumeIndex(std::string_view(input.id).substr(kResumeIndexPrefix.size())).value_or(0);
      checkpointFound = true;
    }
  }
  return identity;
}

}  // namespace bv
