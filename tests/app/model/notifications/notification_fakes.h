/*
 * Test doubles for push notifications. The notification center records categories, authorization
 * requests, and added and removed notifications, and keeps the response handler for a test to
 * call. The token uploader records tokens and can be made to throw. The runner has a queue-backed
 * status that starts stopped, and the captures fake lists staged ids and records presented ones.
 */
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/model/notifications/push_sources.h"
#include "core/concurrency/main_queue.h"
#include "platform/services/user_notification_center.h"

namespace bv::test {

class FakeNotificationCenter final : public UserNotificationCenter {
 public:
  std::vector<std::vector<NotificationCategory>> categorySets;
  int authorizationRequests = 0;
  std::vector<UserNotificationRequest> added;
  std::vector<std::string> removed;
  // Kept so a test can play a user's response to a notification by calling it directly.
  ResponseHandler handler;

  void setCategories(std::vector<NotificationCategory> categories) override { categorySets.push_back(categories); }
  void requestAuthorization() override { ++authorizationRequests; }
  void add(UserNotificationRequest request) override { added.push_back(std::move(request)); }
  void setResponseHandler(ResponseHandler h) override { handler = std::move(h); }
  void remove(const std::string& identifier) override { removed.push_back(identifier); }
};

class FakeTokenUploader final : public PushTokenUploading {
 public:
  std::vector<std::string> uploads;
  bool failing = false;
  void uploadPushToken(const std::string& token, std::stop_token) override {
    uploads.push_back(token);
    // The token is recorded before the failure is thrown, so failed uploads still appear in
    // uploads.
    if (failing) throw std::runtime_error("the server said no");
  }
};

class FakePushRunner final : public PushRunner {
 public:
  explicit FakePushRunner(MainQueue& queue) : status_(queue, RunnerStatus::stopped) {}
  bool paired = true;
  std::optional<std::string> slug = "acme";
  std::shared_ptr<FakeTokenUploader> uploader = std::make_shared<FakeTokenUploader>();

  Observable<RunnerStatus>& status() override { return status_; }
  bool isPaired() const override { return paired; }
  std::optional<std::string> pairedWorkspaceSlug() const override { return slug; }
  // Every call returns the same uploader, so all uploads land in one list a test can read.
  std::shared_ptr<PushTokenUploading> makeTokenUploader() override { return uploader; }

 private:
  Observable<RunnerStatus> status_;
};

class FakePushCaptures final : public PushCaptures {
 public:
  std::vector<std::string> staged;
  std::vector<std::string> presented;
  std::vector<std::string> stagedIds() const override { return staged; }
  void present(const std::string& id) override { presented.push_back(id); }
};

}  // namespace bv::test
