#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace bv {

// How a browser session ended without a callback address.
enum class WebAuthenticationEnd { cancelledByUser, failed };

// One browser flow: the address opens in the user's default browser, and the
// browser later sends the callback address to the app's URL scheme. A
// browser cannot say that the user gave up; a flow ends by its callback, by
// the app's own Cancel, or by sign-out.
class WebAuthenticationSession {
 public:
  virtual ~WebAuthenticationSession() = default;
  // False when the browser could not be opened.
  virtual bool start() = 0;
  // Stops waiting; a completion that still arrives is the caller's to drop.
  virtual void cancel() = 0;
};

class WebAuthenticationSessionFactory {
 public:
  // Called at most once, on any thread: the callback address, or how the
  // session ended without one.
  using Completion =
      std::function<void(std::optional<std::string> callbackURL, std::optional<WebAuthenticationEnd> end)>;

  virtual ~WebAuthenticationSessionFactory() = default;
  // None when no session can be made.
  virtual std::shared_ptr<WebAuthenticationSession> make(const std::string& url, const std::string& callbackScheme,
                                                         Completion completion) = 0;
};

}  // namespace bv
