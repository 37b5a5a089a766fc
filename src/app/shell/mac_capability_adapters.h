#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "app/model/shell/url_opening.h"
#include "core/concurrency/main_queue.h"
#include "localtools/desktop/mac_notifying.h"
#include "platform/services/user_notification_center.h"

namespace bv {

// The notify tool's notifications through the app's one notification center.
// Called on a tool thread: each call is posted to the main queue and waited
// for. A permission check that gets no answer within the limit counts as a
// refusal. A post that has not started within the limit never starts; one
// that has started is waited for to its end (the desktop call has a limit
// of its own), so the tool reports what happened.
class CenterMacNotifier final : public MacNotifying {
 public:
  static constexpr std::chrono::milliseconds kAnswerLimit{10'000};

  CenterMacNotifier(MainQueue& queue, std::weak_ptr<UserNotificationCenter> center,
                    std::chrono::milliseconds answerLimit = kAnswerLimit)
      : queue_(queue), center_(std::move(center)), answerLimit_(answerLimit) {}

  MacPermission permission() override;
  // The desktop asks nobody: allowed when a notification service answers.
  bool requestAuthorization() override { return permission() == MacPermission::granted; }
  void post(const std::string& title, const std::string& body) override;

 private:
  MainQueue& queue_;
  std::weak_ptr<UserNotificationCenter> center_;
  std::chrono::milliseconds answerLimit_;
};

// Links and files with the desktop's default handler.
class UrlMacOpener final : public MacOpening {
 public:
  explicit UrlMacOpener(std::shared_ptr<UrlOpening> opener) : opener_(std::move(opener)) {}
  bool openURL(const std::string& uri) override { return opener_->open(uri); }

 private:
  std::shared_ptr<UrlOpening> opener_;
};

}  // namespace bv
