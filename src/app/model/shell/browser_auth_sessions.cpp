/*
 * Tracks browser sign-in sessions waiting for a callback address. make wraps the url, scheme and
 * completion in a State owned by the returned session. start opens the browser and adds a weak
 * reference to the list. deliverCallback hands a matching address to the newest live entry.
 * Because the list holds states weakly, a dropped session is pruned at the next delivery or count.
 * The list is touched only under the mutex, and completions run after the mutex is released.
 */
#include "app/model/shell/browser_auth_sessions.h"

#include <algorithm>

namespace bv {

struct BrowserAuthenticationSessions::State {
  std::string url;
  std::string callbackScheme;
  Completion completion;
};

class BrowserAuthenticationSessions::Session final : public WebAuthenticationSession {
 public:
  Session(BrowserAuthenticationSessions& owner, std::shared_ptr<State> state)
      : owner_(owner), state_(std::move(state)) {}

  bool start() override {
    // The session joins the list only when the browser opened, so a failed start never waits for a
    // callback.
    if (!owner_.browser_.open(state_->url)) return false;
    std::lock_guard lock(owner_.mutex_);
    owner_.waiting_.push_back(state_);
    return true;
  }

  void cancel() override {
    std::lock_guard lock(owner_.mutex_);
    // Removes entries for this session's state; a session that was never started removes nothing.
    std::erase_if(owner_.waiting_, [&](const std::weak_ptr<State>& entry) { return entry.lock() == state_; });
  }

 private:
  BrowserAuthenticationSessions& owner_;
  // The waiting list holds it weakly: a session let go stops waiting.
  std::shared_ptr<State> state_;
};

namespace {

bool hasScheme(const std::string& url, const std::string& scheme) {
  // Requires a non-empty scheme followed by a colon. Example: scheme "myapp" matches "MYAPP:done"
  // but not "myapp" or "myappx:done".
  if (scheme.empty() || url.size() <= scheme.size() || url[scheme.size()] != ':') return false;
  return std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
  });
}

}  // namespace

std::shared_ptr<WebAuthenticationSession> BrowserAuthenticationSessions::make(const std::string& url,
                                                                              const std::string& callbackScheme,
                                                                              Completion completion) {
  auto state = std::make_shared<State>(State{url, callbackScheme, std::move(completion)});
  return std::make_shared<Session>(*this, std::move(state));
}

bool BrowserAuthenticationSessions::deliverCallback(const std::string& url) {
  std::shared_ptr<State> taker;
  {
    std::lock_guard lock(mutex_);
    // Expired entries are pruned first so that they can never be chosen.
    std::erase_if(waiting_, [](const std::weak_ptr<State>& entry) { return entry.expired(); });
    // Walks from the back, so the most recently started matching session takes the address.
    for (auto it = waiting_.rbegin(); it != waiting_.rend(); ++it) {
      auto state = it->lock();
      if (state && hasScheme(url, state->callbackScheme)) {
        taker = std::move(state);
        // std::next(it).base() is the forward iterator to the same element that it points at.
        waiting_.erase(std::next(it).base());
        break;
      }
    }
  }
  if (!taker) return false;
  // Called outside the lock, so the completion may cancel or start sessions, which take the same
  // non-recursive mutex.
  if (taker->completion) taker->completion(url, std::nullopt);
  return true;
}

std::size_t BrowserAuthenticationSessions::waiting() {
  std::lock_guard lock(mutex_);
  std::erase_if(waiting_, [](const std::weak_ptr<State>& entry) { return entry.expired(); });
  return waiting_.size();
}

}  // namespace bv
