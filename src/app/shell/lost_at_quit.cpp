#include "app/shell/lost_at_quit.h"

#include <cctype>

#include "core/log/log.h"

namespace bv {

std::optional<UserNotificationRequest> lostAtQuitNotification(const KeptListWords& words, const KeptUnsaved& unsaved,
                                                              std::string identifier) {
  const auto said = kept_texts::lostAtQuit(words, unsaved);
  if (!said) return std::nullopt;
  log::warning(log::domain::app, std::to_string(unsaved.lost.size()) + " " + words.many +
                                     " could not be saved before quitting, " + std::to_string(unsaved.back.size()) +
                                     " could not be removed");
  std::string title = words.many + (unsaved.lost.empty() ? " not removed" : " not saved");
  title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
  UserNotificationRequest request;
  request.identifier = std::move(identifier);
  request.title = std::move(title);
  request.body = *said;
  return request;
}

}  // namespace bv
