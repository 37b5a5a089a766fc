#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "api/identity/in_memory_key_store.h"
#include "app/model/app/app_model.h"
#include "app/model/app_fakes.h"
#include "core/concurrency/background_work.h"
#include "core/concurrency/clock.h"
#include "core/settings/defaults.h"
#include "platform/linux/curl/curl_http_transport.h"
#include "runner/runner_controller.h"
#include "support/http_client.h"
#include "support/reference_server.h"

namespace bv::test {

// An app model on the GLib queue over fakes: the runner, the browser, the
// application, and the background work (unless others are given). Given a
// transport, it asks for the pairing page with it first, as the app does.
struct FakeAppModel {
  FakeAppModel(MainQueue& queue, Defaults& defaults, const std::string& origin = "https://brivanta.example",
               std::shared_ptr<RunnerController> controller = nullptr, BackgroundWork* work = nullptr,
               std::shared_ptr<HTTPTransport> transport = nullptr) {
    std::shared_ptr<RunnerControlling> control = runner;
    std::shared_ptr<PairingStarter> starter = runner;
    if (controller) {
      control = controller->controlling();
      starter = controller;
    }
    model = AppModel::create(ShellConfig{origin}, defaults, control, nullptr, starter,
                             AppModel::Environment{.queue = queue,
                                                   .application = application,
                                                   .themeStore = themeStore,
                                                   .browser = browser,
                                                   .background = work ? *work : background,
                                                   .clock = clock,
                                                   .transport = std::move(transport)});
    if (controller) {
      model->pairedWorkspaceSlugProvider = [controller] { return controller->pairedWorkspaceSlug().get(); };
      // As the app wires it: the pairing row follows the controller's pairing.
      model->followPaired(controller->isPaired());
    }
    model->setWebView(webView);
  }
  std::shared_ptr<FakeRunnerController> runner = std::make_shared<FakeRunnerController>();
  FakeApplication application;
  FakeThemeStore themeStore;
  FakeBrowser browser;
  ManualBackgroundWork background;
  SystemClock clock;
  std::shared_ptr<FakeWebView> webView = std::make_shared<FakeWebView>();
  std::shared_ptr<AppModel> model;
};

// The runner controller of an unpaired computer against `server`: its key
// in memory, attached.
inline std::shared_ptr<RunnerController> serverController(const ReferenceServer& server, MainQueue& queue,
                                                          Defaults& defaults) {
  auto controller = RunnerController::create(
      server.origin(), std::make_shared<InMemoryKeyStore>(),
      RunnerController::Parts{
          .queue = queue, .defaults = defaults, .transport = std::make_shared<CurlHTTPTransport>()});
  controller->attach();
  return controller;
}

// Signs the model in on `slug`'s workspace page, where pairing was offered
// before, so nothing pairs by itself.
inline void signInWithoutPairing(FakeAppModel& app, Defaults& defaults, const std::string& origin,
                                 const std::string& slug) {
  defaults.setBool("BvMacPairingPrompt.v1." + origin + "/" + slug, true);
  const std::string workspace = origin + "/w/" + slug;
  app.webView->currentURL = workspace;
  app.model->mainFrameResponse(workspace, 200);
  app.model->didFinishMainFrame(workspace);
}

// The reference server's pairing page approved as a person would: the
// page's form sent back, its redirect the callback address.
inline std::string approveInBrowser(const std::string& pairURL) {
  const HttpResponse page = httpGet(pairURL);
  if (page.status != 200) throw std::runtime_error("pairing page answered " + std::to_string(page.status));
  // Its hidden fields: <input type="hidden" name="…" value="…">, values
  // already safe in a form body (base64url and a slug).
  std::string form;
  const std::string nameMark = "type=\"hidden\" name=\"";
  for (auto at = page.body.find(nameMark); at != std::string::npos; at = page.body.find(nameMark, at)) {
    at += nameMark.size();
    const auto nameEnd = page.body.find('"', at);
    const auto valueStart = page.body.find("value=\"", nameEnd) + 7;
    const auto valueEnd = page.body.find('"', valueStart);
    form += (form.empty() ? "" : "&") + page.body.substr(at, nameEnd - at) + "=" +
            page.body.substr(valueStart, valueEnd - valueStart);
    at = valueEnd;
  }
  const std::string origin = pairURL.substr(0, pairURL.find("/desktop/pair"));
  const HttpResponse answer =
      httpPost(origin + "/desktop/pair/approve", form, {{"Content-Type", "application/x-www-form-urlencoded"}});
  if (answer.status / 100 != 3) throw std::runtime_error("approval answered " + std::to_string(answer.status));
  return answer.header("location");
}

}  // namespace bv::test
