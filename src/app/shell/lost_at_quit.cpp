/*
 * Builds the quit-time notification from three kinds of loss: what the kept list's file did not
 * take, an unsaved quick capture note, and inputs still being read. It also builds the sentences
 * for the last two. The user's names go only into the notification text; the log gets counts.
 */
#include "app/shell/lost_at_quit.h"

#include <cctype>

#include "core/log/log.h"

namespace bv {

std::string quit_texts::noteLeft(const std::string& note) {
  return "The note left in Quick Capture was never saved and is lost when Brivanta quits: " +
         kept_texts::namedFew({note}) + ".";
}

std::string quit_texts::notRead(const std::vector<std::string>& names) {
  // One name gives "was", "it" and the singular contraction; any other count, including zero,
  // gives the plural forms.
  const bool one = names.size() == 1;
  return kept_texts::namedFew(names) + (one ? " was" : " were") + " still being read and " +
         (one ? "isn\xE2\x80\x99t" : "aren\xE2\x80\x99t") + " kept: hand " + (one ? "it" : "them") +
         " in again once Brivanta has started.";
}

std::optional<UserNotificationRequest> lostAtQuitNotification(const KeptListWords& words, const KeptUnsaved& unsaved,
                                                              std::string identifier,
                                                              const std::optional<std::string>& note,
                                                              const std::vector<std::string>& unread) {
  const auto said = kept_texts::lostAtQuit(words, unsaved);
  // When none of the three parts has anything to say, there is no notification.
  if (!said && !note && unread.empty()) return std::nullopt;
  if (said) {
    log::warning(log::domain::app, std::to_string(unsaved.lost.size()) + " " + words.many +
                                       " could not be saved before quitting, the edits of " +
                                       std::to_string(unsaved.edited.size()) + " neither, " +
                                       std::to_string(unsaved.back.size()) + " could not be removed");
  }
  if (note) log::info(log::domain::app, "a note typed in quick capture was never saved before quitting");
  if (!unread.empty()) {
    log::info(log::domain::app,
              std::to_string(unread.size()) + " files or captures handed in were still being read when quitting");
  }
  std::string title;
  if (said) {
    // The title says "not removed" only when removals are all that is left. For example, two
    // removed items still held, with nothing lost, edited, noted or unread, give words.many
    // followed by " not removed".
    title = words.many +
            (unsaved.lost.empty() && unsaved.edited.empty() && !note && unread.empty() ? " not removed" : " not saved");
  } else if (note) {
    title = "note left in Quick Capture not saved";
  } else {
    title = "files handed in not kept";
  }
  // Every branch ends in a non-empty literal, so the first character exists. It goes through
  // unsigned char to keep toupper's argument in range.
  title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
  UserNotificationRequest request;
  request.identifier = std::move(identifier);
  request.title = std::move(title);
  request.body = said ? *said : std::string();
  // The parts are joined with single spaces, with no leading space while the body is still empty.
  if (note) request.body += (request.body.empty() ? "" : " ") + quit_texts::noteLeft(*note);
  if (!unread.empty()) request.body += (request.body.empty() ? "" : " ") + quit_texts::notRead(unread);
  return request;
}

}  // namespace bv
