#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/model/app/web_authentication_session.h"
#include "app/model/shell/url_opening.h"

namespace bv {

// Hands callback addresses of the app's URL scheme to the browser session
// waiting for them. Main thread.
class CallbackDelivery {
 public:
  virtual ~CallbackDelivery() = default;
  // True when a waiting session took the address (and has completed).
  virtual bool deliverCallback(const std::string& url) = 0;
};

// Browser sign-in through the user's default browser: a session opens its
// address there and completes when the browser hands the callback address
// to the app, which passes it on through deliverCallback. A browser cannot
// say that the user gave up, so a session that is never called back waits
// until it is cancelled or let go.
class BrowserAuthenticationSessions final : public WebAuthenticationSessionFactory, public CallbackDelivery {
 public:
  explicit BrowserAuthenticationSessions(UrlOpening& browser) : browser_(browser) {}

  std::shared_ptr<WebAuthenticationSession> make(const std::string& url, const std::string& callbackScheme,
                                                 Completion completion) override;
  // The newest waiting session of the address's scheme takes it.
  bool deliverCallback(const std::string& url) override;

  // Sessions started and not yet completed, cancelled or let go.
  std::size_t waiting();

  struct State;

 private:
  class Session;
  UrlOpening& browser_;
  std::mutex mutex_;
  std::vector<std::weak_ptr<State>> waiting_;
};

}  // namespace bv
