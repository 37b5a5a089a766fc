#include "app/shell/lost_at_quit.h"

#include <cctype>

#include "core/log/log.h"

namespace bv {

std::string quit_texts::noteLeft(const std::string& note) {
  return "The note left in Quick Capture was never saved and is lost when Brivanta quits: " +
         kept_texts::namedFew({note}) + ".";
}

std::optional<UserNotificationRequest> lostAtQuitNotification(const KeptListWords& words, const KeptUnsaved& unsaved,
                                                              std::string identifier,
                                                              const std::optional<std::string>& note) {
  const auto said = kept_texts::lostAtQuit(words, unsaved);
  if (!said && !note) return std::nullopt;
  if (said) {
    log::warning(log::domain::app, std::to_string(unsaved.lost.size()) + " " + words.many +
                                       " could not be saved before quitting, the edits of " +
                                       std::to_string(unsaved.edited.size()) + " neither, " +
                                       std::to_string(unsaved.back.size()) + " could not be removed");
  }
  if (note) log::info(log::domain::app, "a note typed in quick capture was never saved before quitting");
  std::string title;
  if (said) {
    title = words.many + (unsaved.lost.empty() && unsaved.edited.empty() && !note ? " not removed" : " not saved");
  } else {
    title = "note left in Quick Capture not saved";
  }
  title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
  UserNotificationRequest request;
  request.identifier = std::move(identifier);
  request.title = std::move(title);
  request.body = said ? *said : std::string();
  if (note) request.body += (request.body.empty() ? "" : " ") + quit_texts::noteLeft(*note);
  return request;
}

}  // namespace bv
