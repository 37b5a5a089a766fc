#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "localtools/desktop/mac_event_storing.h"
#include "localtools/tool_input.h"

namespace bv {

// A reminder the reminder tool was asked to add.
struct MacReminderInput {
  std::string title;
  std::optional<std::string> notes;
  std::optional<MacDueComponents> due;
  std::optional<std::string> list;
  bool operator==(const MacReminderInput&) const = default;
};

namespace MacInput {
// "title" (required, 200), "notes" (1000), "due" (40, the due grammar),
// "list" (120), in that order.
MacReminderInput reminder(const ToolInput& input, const std::string& timeZone);
// "2026-12-01", or "2026-12-01T09:30" with optional seconds, fraction and
// zone ("Z" or "+HH:MM"), ASCII digits only; a time is converted to
// `timeZone`'s wall clock. Anything else, a year outside 2000–2100, or a
// date or time that does not exist there: invalidInput.
MacDueComponents dueComponents(std::string_view text, const std::string& timeZone);
}  // namespace MacInput

// "2026-12-01", or "2026-12-01 09:30 Europe/Berlin".
std::string dueText(const MacDueComponents& due);

}  // namespace bv
