#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/model/web/web_view_coordinator.h"

namespace bv {

// Which of the engine's new windows the workspace's own documents asked
// for. The engine does not say which document asked; the page's process
// notes each request a workspace document makes, in order with the engine's
// own messages, so that a request and the window it leads to are told by
// what comes between them:
// - window.open: its note comes just before the engine's call and its
//   return just after; a window the engine makes in between is that call's.
// - a link or form aimed at a new window (never at a frame of the page): its
//   note comes as the event begins, and its end once the turn of the event
//   is over (a form's: once the engine's timer that sends it has run). The
//   first window the engine asks for after the note, before its end, at
//   the note's address, waits until the page's process, asked once that
//   turn is over, says whether the page let the event go ahead.
// A note serves one window: the first the engine asks for after it (an
// event fired inside another's acts first, so a window that is a later
// note's spends only the notes after that one). It goes when it is used,
// ended, settled or returned, when the main frame navigates and when the
// page's process goes. A window no note serves is another document's. Main
// thread.
class NewWindowRequests {
 public:
  using Opener = WebViewCoordinator::WindowOpener;
  enum class Kind {
    open,    // window.open
    follow,  // a link or form aimed at a new window
  };
  using Decided = std::function<void(Opener)>;

  // A workspace document's request, numbered `token` by the page's process,
  // for the window at `url` as the engine writes it. Returns the note's own
  // number, for `settled`.
  std::uint64_t noted(std::uint32_t token, Kind kind, std::string url);
  // The time of note `token`'s window is over: its window.open returned,
  // its event's turn ended.
  void ended(std::uint32_t token);
  // The page's process, asked after the note's turn, says whether the page
  // let the request go ahead.
  void settled(std::uint64_t id, bool wentAhead);
  // The engine asks for a new window at `url`, made by a window.open or for
  // a link or form. `decided` is called once: at once, or when the note the
  // window waits for is settled or cleared.
  void engineAsked(Kind kind, const std::string& url, Decided decided);
  // The main frame navigates or the page's process is gone.
  void clear();

 private:
  struct Note {
    std::uint64_t id = 0;
    std::uint32_t token = 0;
    Kind kind = Kind::open;
    std::string url;
    // The window that waits for this note to be settled.
    Decided waiting;
  };
  std::vector<Note> notes_;
  std::uint64_t lastId_ = 0;
};

}  // namespace bv
