#include "app/model/web/new_window_requests.h"

#include <algorithm>
#include <utility>

namespace bv {

std::uint64_t NewWindowRequests::noted(std::uint32_t token, Kind kind, std::string url) {
  notes_.push_back(Note{.id = ++lastId_, .token = token, .kind = kind, .url = std::move(url), .waiting = {}});
  return lastId_;
}

void NewWindowRequests::ended(std::uint32_t token) {
  // A window that waits for its note's answer keeps the note until then.
  std::erase_if(notes_, [&](const Note& note) { return note.token == token && !note.waiting; });
}

void NewWindowRequests::settled(std::uint64_t id, bool wentAhead) {
  const auto at = std::ranges::find(notes_, id, &Note::id);
  if (at == notes_.end()) return;
  // Out of the list before the window acts: its load clears the list.
  Decided waiting = std::move(at->waiting);
  notes_.erase(at);
  if (waiting) waiting(wentAhead ? Opener::workspaceDocument : Opener::other);
}

void NewWindowRequests::engineAsked(Kind kind, const std::string& url, Decided decided) {
  if (kind == Kind::open) {
    // Only the innermost window.open under way can have made it; the window
    // it made, or not, spends its note either way.
    const auto at = std::ranges::find(notes_.rbegin(), notes_.rend(), Kind::open, &Note::kind);
    const bool served = at != notes_.rend() && at->url == url;
    if (at != notes_.rend()) notes_.erase(std::next(at).base());
    decided(served ? Opener::workspaceDocument : Opener::other);
    return;
  }
  // Events nest: a link clicked from inside another's click acts first.
  // The notes after the one that serves the window (all, when none does)
  // have had their first window, and it was not theirs.
  const auto open = [](const Note& note) { return note.kind == Kind::follow && !note.waiting; };
  const auto at = std::ranges::find_if(notes_.rbegin(), notes_.rend(),
                                       [&](const Note& note) { return open(note) && note.url == url; });
  const bool served = at != notes_.rend();
  const auto spentFrom = served ? at.base() - notes_.begin() : 0;
  if (served) at->waiting = std::move(decided);
  notes_.erase(std::remove_if(notes_.begin() + spentFrom, notes_.end(), open), notes_.end());
  if (!served) decided(Opener::other);
}

void NewWindowRequests::clear() {
  auto notes = std::exchange(notes_, {});
  for (auto& note : notes) {
    if (note.waiting) note.waiting(Opener::other);
  }
}

}  // namespace bv
