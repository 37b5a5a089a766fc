// The calendar and reminder tools.
#include <set>

#include "core/text/case.h"
#include "core/text/plain_text.h"
#include "core/text/regex.h"
#include "core/time/iso8601.h"
#include "localtools/desktop/mac_capability_error.h"
#include "localtools/desktop/mac_capability_executor.h"
#include "localtools/desktop/mac_input.h"
#include "localtools/desktop/mac_reminder_input.h"
#include "localtools/local_pii_guard.h"

namespace bv {

namespace {

// Events beyond this many are not returned; the result then says truncated.
constexpr std::size_t kMaxEvents = 50;

const text::Regex& emailPattern() {
  // Compiled once on first use and shared by later calls.
  static const text::Regex pattern("[\\p{L}\\p{N}._%+-]+@[\\p{L}\\p{N}.-]+\\.\\p{L}{2,}");
  return pattern;
}

// A text of an event as the agent may read it: plain (no control,
// text-direction or invisible character; only notes keep their line breaks),
// redacted, e-mail addresses replaced, then cut to `max` characters.
std::string eventText(std::string_view text, std::size_t max, int& redactions,
                      text::LineBreaks lineBreaks = text::LineBreaks::asSpace) {
  // The order matters: the text is made plain before redaction and the e-mail search, and it is
  // cut to max only after the markers are in, so both see the full text.
  const PIIRedactionResult guarded = LocalPIIGuard::redact(text::plainText(text, lineBreaks), false);
  const auto emails = emailPattern().allMatches(guarded.text);
  // Adds to the count the caller keeps across all fields of all events; each e-mail match counts
  // once.
  redactions += guarded.count + static_cast<int>(emails.size());
  const std::string replaced =
      emails.empty() ? guarded.text : emailPattern().replaceAll(guarded.text, "[REDACTED:email]");
  return MacInput::capped(replaced, max);
}

}  // namespace

void MacCapabilityExecutor::requireEventAccess(MacEventEntity entity, const std::stop_token& stop) {
  const auto refused = [entity] {
    return entity == MacEventEntity::event ? MacCapabilityError::calendarAccessOff()
                                           : MacCapabilityError::remindersAccessOff();
  };
  // Every permission state either returns or throws.
  switch (parts_.events->permission(entity)) {
    case MacPermission::granted: return;
    case MacPermission::notDetermined:
      // Asks the user only when no answer was given yet; a grant still throws if the run was
      // cancelled while the prompt was up.
      if (!parts_.events->requestAccess(entity, stop)) throw refused();
      throwIfCancelled(stop);
      return;
    case MacPermission::denied: throw refused();
  }
}

JSONValue MacCapabilityExecutor::calendarUpcoming(const ToolInput& input, Date now, const std::stop_token& stop) {
  const std::int64_t days = MacInput::integer(input, "days", 7, 1, 14);
  // Access is confirmed before the shared calendars are read, so a refused permission fails first.
  requireEventAccess(MacEventEntity::event, stop);
  const std::vector<std::string> shared = parts_.preferences->sharedCalendars();
  const std::set<std::string> calendarIDs(shared.begin(), shared.end());
  // Only calendars the user shared are read; with none shared, the tool fails before any event
  // query.
  if (calendarIDs.empty()) throw MacCapabilityError::noSharedCalendars();
  const std::vector<MacEventRecord> records = background(stop, [&](const std::stop_token&) {
    // The window is days × 86400 seconds from now, so 7 days reaches 604800 seconds ahead; the
    // query runs through background with the run's stop token.
    return parts_.events->events(now, now + std::chrono::seconds(days * 86400), calendarIDs);
  });
  int redactions = 0;
  JSONValue::Array events;
  // Stops at kMaxEvents, while truncated below compares the full record count.
  for (std::size_t i = 0; i < records.size() && i < kMaxEvents; ++i) {
    const MacEventRecord& record = records[i];
    JSONValue::Object event{{"title", eventText(record.title, 200, redactions)},
                            {"calendar", eventText(record.calendarTitle, 120, redactions)},
                            {"start", ISO8601Timestamp::string(record.start)},
                            {"end", ISO8601Timestamp::string(record.end)},
                            {"allDay", record.allDay},
                            {"attendeeCount", record.attendeeCount}};
    // Location and notes appear only when set and non-empty; only notes keep their line breaks,
    // and they get 300 characters.
    if (record.location && !record.location->empty()) {
      event["location"] = eventText(*record.location, 200, redactions);
    }
    if (record.notes && !record.notes->empty()) {
      event["notes"] = eventText(*record.notes, 300, redactions, text::LineBreaks::kept);
    }
    events.emplace_back(std::move(event));
  }
  return JSONValue::Object{{"days", static_cast<double>(days)},
                           {"events", std::move(events)},
                           {"truncated", records.size() > kMaxEvents},
                           {"redactedCount", redactions}};
}

JSONValue MacCapabilityExecutor::createReminder(const ToolInput& input, const std::stop_token& stop) {
  // The input is checked before access is asked for, so bad input fails without a permission
  // prompt.
  const MacReminderInput reminder = MacInput::reminder(input, parts_.timeZone());
  requireEventAccess(MacEventEntity::reminder, stop);

  MacCalendarInfo list;
  if (reminder.list) {
    // A plain comparison without letter case, as the titles stand.
    const std::string wanted = text::foldCase(*reminder.list);
    std::vector<MacCalendarInfo> matches;
    for (const MacCalendarInfo& candidate : parts_.events->reminderLists()) {
      if (text::foldCase(candidate.title) == wanted) matches.push_back(candidate);
    }
    // No match and several matches both refuse rather than pick a list.
    if (matches.empty()) {
      throw MacCapabilityError::failed("No reminder list is called “" + *reminder.list +
                                       "”. Leave list out to use the default list.");
    }
    if (matches.size() > 1) {
      throw MacCapabilityError::failed("More than one reminder list is called “" + *reminder.list +
                                       "”. Leave list out to use the default list.");
    }
    list = matches.front();
  } else {
    const auto fallback = parts_.events->defaultReminderList();
    if (!fallback) throw MacCapabilityError::failed("No reminder list is available on this Mac.");
    list = *fallback;
  }
  // The list's name comes from the calendar service: plain, like events.
  list.title = text::plainText(list.title, text::LineBreaks::asSpace);

  std::string detail = "Title: " + reminder.title + "\nList: " + list.title +
                       "\nDue: " + (reminder.due ? dueText(*reminder.due) : "No due date");
  if (reminder.notes) detail += "\nNotes: " + *reminder.notes;
  // The user approves the exact title, list, due date and notes before anything is saved.
  requireApproval(LocalToolName::mac_create_reminder, MacActionApproval{"Add this reminder?", detail}, "The reminder",
                  stop);
  parts_.events->saveReminder(MacReminderDraft{reminder.title, reminder.notes, reminder.due}, list.id);

  // The title and list name are redacted in what the agent reads back, and the notes are not
  // returned.
  JSONValue::Object result{{"created", true},
                           {"title", LocalPIIGuard::redact(reminder.title, false).text},
                           {"list", LocalPIIGuard::redact(list.title, false).text}};
  if (reminder.due) result["due"] = dueText(*reminder.due);
  return result;
}

}  // namespace bv
