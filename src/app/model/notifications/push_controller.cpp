/*
 * Posts local notifications through the environment's center and turns the user's answers into
 * actions. attach() wires everything once: it sets the response handler, registers the categories
 * and subscribes to the app phase, the runner status and the input requests. It also uploads a
 * stored token that was never uploaded. Every callback holds only a weak pointer, and the
 * subscriptions live in subscriptions_. The controller keeps two pieces of state: lastStatus_, to
 * spot runner transitions, and notifiedInputRequests_, so each input request is posted only once.
 * Answers go by category to capture review, pausing the runner, opening a run page or showing the
 * main window.
 */
#include "app/model/notifications/push_controller.h"

#include <exception>

#include "api/client/failure_log_text.h"
#include "app/model/notifications/notification_categories.h"
#include "app/model/notifications/notification_texts.h"
#include "app/model/notifications/run_page.h"
#include "core/concurrency/main_thread.h"
#include "core/concurrency/run_then_deliver.h"
#include "core/crypto/hex.h"
#include "core/crypto/uuid.h"
#include "core/log/log.h"

namespace bv {

namespace {

std::optional<std::string> lookup(const NotificationUserInfo& userInfo, const std::string& key) {
  const auto found = userInfo.find(key);
  if (found == userInfo.end()) return std::nullopt;
  return found->second;
}

}  // namespace

// The constructor is private, so `new` is used here. The object must be owned by a shared_ptr
// because weak_from_this() is used in attach() and uploadToken().
std::shared_ptr<PushController> PushController::create(Environment environment) {
  return std::shared_ptr<PushController>(new PushController(std::move(environment)));
}

PushController::PushController(Environment environment) : env_(std::move(environment)) {}

void PushController::attach(std::shared_ptr<AppModel> model, std::shared_ptr<PushRunner> runner,
                            std::shared_ptr<PushCaptures> captures, std::shared_ptr<AttentionModel> attention) {
  assertOnMainThread();
  // model_ also serves as the attached flag: a second call, or a call with a null model, changes
  // nothing.
  if (model_ || !model) return;
  model_ = std::move(model);
  runner_ = std::move(runner);
  captures_ = std::move(captures);
  // The uploader is made once here, so without a runner no token is ever uploaded.
  if (runner_) tokenUploader_ = runner_->makeTokenUploader();

  const std::weak_ptr<PushController> weak = weak_from_this();
  // A response that arrives after the controller is destroyed is dropped. The activation token is
  // handed on before the response is handled.
  env_.center.setResponseHandler([weak](const NotificationResponse& response) {
    auto self = weak.lock();
    if (!self) return;
    if (response.activationToken && self->env_.useActivationToken)
      self->env_.useActivationToken(*response.activationToken);
    self->handleResponse(response.actionIdentifier, response.category, response.userInfo);
  });
  env_.center.setCategories(pushNotificationCategories());

  // Permission is asked for at the first sign-in; the subscription's first
  // value is the phase as it stands now.
  subscriptions_.push_back(model_->phase.subscribe([weak](const AppPhase& phase) {
    auto self = weak.lock();
    // requestPermission() asks only once, so each later signed-in value does nothing.
    if (self && phase.kind == AppPhase::Kind::signedIn) self->requestPermission();
  }));

  if (runner_) {
    // The first status is only recorded (see runnerStatusChanged), so a notice needs a real
    // transition.
    subscriptions_.push_back(runner_->status().subscribe([weak](RunnerStatus status) {
      if (auto self = weak.lock()) self->runnerStatusChanged(status);
    }));
  }
  if (attention) {
    subscriptions_.push_back(attention->inputRequests.subscribe([weak](const std::vector<InputRequestItem>& list) {
      if (auto self = weak.lock()) self->inputRequestsChanged(list);
    }));
  }

  // A token stored earlier but not uploaded, for example after a failed upload, is uploaded again
  // here.
  const auto token = env_.defaults.string(kDeviceTokenKey);
  if (token && !env_.defaults.boolean(kDeviceTokenUploadedKey).value_or(false)) uploadToken(*token);
  // Registering for remote notifications needs the push entitlement, which
  // this build never carries: no registration, no token from the system.
}

void PushController::requestPermission() {
  assertOnMainThread();
  // The flag is set before asking, so the prompt is never shown again, whatever the user answered.
  if (env_.defaults.boolean(kPushAuthRequestedKey).value_or(false)) return;
  env_.defaults.setBool(kPushAuthRequestedKey, true);
  env_.center.requestAuthorization();
}

void PushController::deviceTokenRegistered(std::span<const std::uint8_t> token) {
  assertOnMainThread();
  // The token is stored before the upload, so attach() can retry it at the next start if the
  // upload fails.
  const std::string text = hexLower(token);
  env_.defaults.setString(kDeviceTokenKey, text);
  uploadToken(text);
}

void PushController::uploadToken(const std::string& token) {
  // Unpaired runners skip the upload, and the uploaded flag stays unset so a later start retries.
  if (!runner_ || !runner_->isPaired() || !tokenUploader_) return;
  runThenDeliver(
      OffMainThread{env_.background, env_.queue, log::domain::app}, weak_from_this(), "uploading the push token",
      [uploader = tokenUploader_, token](std::stop_token stop) { uploader->uploadPushToken(token, stop); },
      [](PushController& self, Outcome<void> outcome) {
        if (outcome.ok()) {
          self.env_.defaults.setBool(kDeviceTokenUploadedKey, true);
          return;
        }
        // The token stays marked as not uploaded, so the next start tries again.
        log::warning(log::domain::app, "push token upload failed: " + failureLogText(outcome.failure()) +
                                           "; trying again at the next start");
      },
      FailureLog::byOwner);
}

namespace {

// A capture id "abc" gives "capture-abc". captureStaged and captureGone both build the id here, so
// the removal finds the notice.
std::string captureNotificationId(std::string_view captureId) { return "capture-" + std::string(captureId); }

}  // namespace

void PushController::captureStaged(std::string_view origin, std::string_view title, std::string_view captureId) {
  assertOnMainThread();
  // An empty capture id makes post() create a fresh identifier, so that notice cannot be taken
  // back by captureGone().
  post(kCapturePendingCategory, kCaptureWaitingTitle, captureNotificationBody(origin, title), {{"kind", "capture"}},
       captureId.empty() ? std::string() : captureNotificationId(captureId));
}

void PushController::captureGone(std::string_view captureId) {
  assertOnMainThread();
  env_.center.remove(captureNotificationId(captureId));
}

void PushController::captureOutcome(std::string_view text) {
  assertOnMainThread();
  post(kCaptureResultCategory, kCaptureResultTitle, std::string(text), {{"kind", "capture"}});
}

void PushController::runnerStatusChanged(RunnerStatus status) {
  // lastStatus_ is updated even when nothing is posted, so a change seen while the main window is
  // key is never told later.
  const auto previous = lastStatus_;
  lastStatus_ = status;
  if (!previous || !model_ || !runner_) return;
  if (env_.mainWindowIsKey && env_.mainWindowIsKey()) return;

  NotificationUserInfo userInfo;
  if (auto slug = runner_->pairedWorkspaceSlug()) userInfo["workspaceSlug"] = *slug;

  // Example: unreachable to idle posts "ready". Incompatible to unreachable posts no "ready" but
  // falls through and posts the unreachable notice. Unreachable to unreachable, and incompatible
  // to incompatible, post nothing. From any other status, a change to unreachable or incompatible
  // posts its notice.
  if (*previous == RunnerStatus::incompatible || *previous == RunnerStatus::unreachable) {
    if (status == RunnerStatus::idle || status == RunnerStatus::working) {
      post(kRunReadyCategory, kMacReadyTitle, std::string(kMacReadyBody), std::move(userInfo));
    }
    // An outage after an update was asked for is a new one, and told.
    if (*previous == RunnerStatus::unreachable || status != RunnerStatus::unreachable) return;
  }
  if (status == RunnerStatus::unreachable) {
    post(kRunWaitingCategory, kNeedsThisMacTitle, std::string(kUnreachableBody), std::move(userInfo));
  } else if (status == RunnerStatus::incompatible) {
    post(kRunWaitingCategory, kNeedsThisMacTitle, std::string(kIncompatibleBody), std::move(userInfo));
  }
}

void PushController::inputRequestsChanged(const std::vector<InputRequestItem>& requests) {
  if (!runner_) return;
  for (const auto& request : requests) {
    // insert() fails for an id already posted, so each input request notifies at most once while
    // this object lives, even if it leaves the list and comes back.
    if (!notifiedInputRequests_.insert(request.inputRequestId).second) continue;
    NotificationUserInfo userInfo{{"runId", request.runId}};
    if (auto slug = runner_->pairedWorkspaceSlug()) userInfo["slug"] = *slug;
    post(kRunWaitingCategory, kNeedsInputTitle, inputRequestNotificationBody(request.runTitle, request.workspaceName),
         std::move(userInfo));
  }
}

void PushController::post(std::string_view category, std::string_view title, std::string body,
                          NotificationUserInfo userInfo, std::string identifier) {
  // Uses the environment's identifier maker when one is set, and a random UUID otherwise.
  if (identifier.empty()) identifier = env_.newIdentifier ? env_.newIdentifier() : uuidV4();
  env_.center.add({.identifier = std::move(identifier),
                   .category = std::string(category),
                   .title = std::string(title),
                   .body = std::move(body),
                   .userInfo = std::move(userInfo)});
}

void PushController::handleResponse(std::string_view action, std::string_view category,
                                    const NotificationUserInfo& userInfo) {
  assertOnMainThread();
  // A capture answer opens the oldest staged capture (stagedIds is in staging order), not
  // necessarily the one this notice was about.
  if (category == kCapturePendingCategory) {
    if (captures_) {
      const auto staged = captures_->stagedIds();
      if (!staged.empty()) captures_->present(staged.front());
    }
    if (model_) model_->showMainWindow();
  } else if (category == kRunWaitingCategory && action == kPauseMacAction) {
    if (model_) {
      model_->runner().pause();
      model_->runnerPaused.set(true);
    }
  } else if (category == kRunWaitingCategory || category == kRunReadyCategory) {
    openRun(userInfo);
  } else if (model_) {
    model_->showMainWindow();
  }
}

void PushController::openRun(const NotificationUserInfo& userInfo) {
  if (!model_ || !runner_) return;
  // Input requests store "slug" and runner notices store "workspaceSlug"; the paired slug is the
  // last fallback.
  auto slug = lookup(userInfo, "slug");
  if (!slug) slug = lookup(userInfo, "workspaceSlug");
  if (!slug) slug = runner_->pairedWorkspaceSlug();
  const auto runId = lookup(userInfo, "runId");
  // Runner notices carry no runId, so answering them only shows the main window.
  if (slug && runId && !slug->empty() && !runId->empty()) {
    const auto url = runPageURL(model_->config().serverOrigin, *slug, *runId);
    // The URL is loaded only when it is on the policy's same origin; otherwise the main window is
    // shown without loading anything.
    if (url && model_->policy().isSameOrigin(*url)) {
      model_->showMainWindow();
      model_->loadInWebView(WebRequest::page(*url));
      return;
    }
  }
  model_->showMainWindow();
}

}  // namespace bv
