#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/records/claim_records.h"

namespace bv {

// Which conversation and turn a claimed chat turn belongs to, and the model
// step it starts at.
struct ChatTurnIdentity {
  std::string conversationId;  // the first conversation input, else the run id
  std::string turnId;          // the run id
  std::int64_t startIndex = 0;
  bool operator==(const ChatTurnIdentity&) const = default;
};

// A checkpoint input whose id carries this prefix names the step to resume at.
inline constexpr std::string_view kResumeIndexPrefix = "stepidx_";

// The text after the prefix as an index: an optional sign and decimal digits,
// nothing else. A negative index reads as 0; text that is not such a number,
// or a number beyond 64 bits, reads as none.
std::optional<std::int64_t> parseResumeIndex(std::string_view text);

// Only the first checkpoint input with the prefix counts; without one, or when
// its rest is not a number, the turn starts at 0.
ChatTurnIdentity chatTurnIdentity(const ClaimDescriptor& claim);

}  // namespace bv
