// The whole program against the reference workspace server, as a person
// uses it: on a display and a session bus of the test's own, with the
// server's origin set in the user defaults and a scripted browser as the
// desktop's default browser. The browser approves the server's sign-in and
// pairing pages by submitting their forms, then hands the callback address
// to the running app by starting the program with it, as a desktop's URL
// handler does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <tuple>

#include "core/json/parse.h"
#include "core/json/value.h"
#include "core/json/write.h"
#include "support/dbus/dbus_mock.h"
#include "support/eventually.h"
#include "support/gui/gui_session.h"
#include "support/http_client.h"
#include "support/loopback_port_hold.h"
#include "support/reference_server.h"
#include "support/scoped_locale.h"

namespace bv::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kReadyLine = "Brivanta: main window shown";
// Generous: a sanitizer build of GTK and WebKit starts slowly on a loaded machine.
constexpr auto kStartLimit = 180s;
constexpr auto kStepLimit = 180s;

// Whether the cookie jar of the app's website data holds the session cookie;
// it waits while the web engine writes the jar.
constexpr const char* kCookieCheck = R"(import sqlite3, sys
rows = sqlite3.connect(sys.argv[1], timeout=60).execute("select count(*) from moz_cookies where name = 'bv_session'").fetchone()
print(rows[0])
)";

void writeFile(const std::filesystem::path& file, const std::string& text, unsigned mode = 0600) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << text;
  ::chmod(file.c_str(), mode);
}

class ProgramSession : public ::testing::Test {
 protected:
  ProgramSession() {
    const auto watcherFile = session.scratch() / "status_notifier_watcher.py";
    writeFile(watcherFile, kStatusNotifierWatcherTemplate);
    watcher.emplace(session.bus(), "org.kde.StatusNotifierWatcher",
                    std::vector<std::string>{"--template", watcherFile.string()});

    // The scripted browser as the default handler of web addresses.
    writeFile(session.scratch() / "data" / "applications" / "test-browser.desktop",
              "[Desktop Entry]\nType=Application\nName=Test browser\nExec=python3 " BV_SCRIPTED_BROWSER
              " " BV_BRIVANTA_PROGRAM " " +
                  browserLog().string() +
                  " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n");
    writeFile(session.scratch() / "config" / "mimeapps.list",
              "[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n"
              "x-scheme-handler/https=test-browser.desktop\n");
  }

  // The app's server, set the way a user sets it: in the user defaults, before the start.
  void useOrigin(const std::string& origin) {
    const auto folder = session.scratch() / "config" / "Brivanta";
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    writeFile(folder / "defaults.json", json::write(json::Object{{"BvServerOrigin", origin}}));
  }

  // Starts the program with no instance running, with `arguments` after its own.
  void start(const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> argv{BV_BRIVANTA_PROGRAM, "--print-ready", "--print-states"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    app.emplace(argv, session.environmentIn(kCommaDecimalLocale), std::nullopt, log());
    ASSERT_TRUE(eventually([&] { return saw(kReadyLine) || !app->running(); }, kStartLimit)) << readFile(log());
    ASSERT_TRUE(app->running()) << readFile(log());
  }

  // Waits for one of the program's state lines ("phase signedIn", with or
  // without the message that follows it).
  bool waitForState(const std::string& state, std::chrono::milliseconds limit = kStepLimit) {
    const auto seen = [&] { return saw("Brivanta: " + state + "\n") || saw("Brivanta: " + state + ": "); };
    return eventually([&] { return seen() || !app->running(); }, limit) && seen();
  }

  bool saw(const std::string& text) const { return readFile(log()).find(text) != std::string::npos; }

  int second(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{BV_BRIVANTA_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runToEnd(argv, session.environmentIn(kCommaDecimalLocale), session.scratch() / "second.log", kStartLimit);
  }

  void quit() {
    if (!app) return;
    EXPECT_EQ(second({"--action=quit"}), 0) << readFile(session.scratch() / "second.log");
    EXPECT_EQ(waitForExit(app->pid(), 30s), 0) << readFile(log());
  }

  json::Value control(const std::string& path, const json::Value& body) {
    const HttpResponse answer =
        httpPost(server.url("/__control/" + path), json::write(body), {{"Content-Type", "application/json"}});
    EXPECT_EQ(answer.status, 200) << path << ": " << answer.body;
    return json::parse(answer.body);
  }
  json::Value controlGet(const std::string& path) {
    return json::parse(httpGet(server.url("/__control/" + path)).body);
  }

  // The requests the server logged with this method whose path ends with `suffix`.
  std::size_t requestsTo(const std::string& method, const std::string& suffix) {
    std::size_t count = 0;
    const json::Value log = json::parse(server.requestsJson());
    for (const json::Value& r : log.asObject().at("requests").asArray()) {
      if (r.asObject().at("method").asString() == method && r.asObject().at("path").asString().ends_with(suffix)) {
        ++count;
      }
    }
    return count;
  }

  // The cookie jar in the app's website data, which the web engine writes
  // while it is looked through: a walk that meets a folder gone from under
  // it looks again.
  std::optional<std::filesystem::path> cookieJar() const {
    const auto data = session.scratch() / "data" / "Brivanta" / "WebsiteData";
    for (;;) {
      std::optional<std::filesystem::path> file;
      std::error_code gone;
      std::filesystem::recursive_directory_iterator entry(data, gone);
      for (; !gone && entry != std::filesystem::recursive_directory_iterator(); entry.increment(gone)) {
        if (entry->path().filename() == "cookies.sqlite") file = entry->path();
      }
      if (gone != std::errc::no_such_file_or_directory || !std::filesystem::exists(data)) return file;
    }
  }

  std::size_t sessionCookies() {
    const auto file = cookieJar();
    if (!file) return 0;
    const auto script = session.scratch() / "cookies.py";
    writeFile(script, kCookieCheck);
    const auto out = session.scratch() / "cookies.txt";
    std::filesystem::remove(out);
    EXPECT_EQ(runToEnd({"python3", script.string(), file->string()}, {}, out, kStepLimit), 0) << readFile(out);
    return static_cast<std::size_t>(std::stoul("0" + readFile(out)));
  }

  // A value of the app's user defaults as it last wrote them.
  std::optional<std::string> savedString(const std::string& key) const {
    const std::string text = readFile(session.scratch() / "config" / "Brivanta" / "defaults.json");
    if (text.empty()) return std::nullopt;
    const json::Value defaults = json::parse(text);
    const auto& entries = defaults.asObject();
    const auto found = entries.find(key);
    if (found == entries.end() || !found->second.isString()) return std::nullopt;
    return found->second.asString();
  }

  std::filesystem::path log() const { return session.scratch() / "brivanta.log"; }
  std::filesystem::path browserLog() const { return session.scratch() / "browser.log"; }

  GuiSession session;
  ReferenceServer server;
  std::optional<DBusMockService> watcher;
  std::optional<ChildProcess> app;
};

TEST_F(ProgramSession, ShowsTheFailureViewWhileTheServerCannotBeReached) {
  // Held for the test: no other test's server is handed the port meanwhile.
  const LoopbackPortHold closed;
  useOrigin("http://127.0.0.1:" + std::to_string(closed.port()));
  start();
  ASSERT_TRUE(waitForState("phase failed")) << readFile(log());
  EXPECT_TRUE(saw("Couldn't reach 127.0.0.1. Check that it's running, then try again.")) << readFile(log());
  session.screenshot("program-failure-view");
  quit();
}

TEST_F(ProgramSession, SignsInPairsRunsAChatTurnAndSignsOut) {
  // A chat turn waits for this computer; the server answers an idle claim
  // again within a second.
  control("config", json::Object{{"idleRetryAfterSeconds", 1}});
  const json::Value step = control(
      "steps", json::Object{{"stepKind", "chat.turn"},
                            {"inputRefs", json::Array{json::Object{{"kind", "conversation"}, {"id", "conv-1"}}}}});
  const std::string stepId = step.asObject().at("stepId").asString();

  useOrigin(server.origin());
  start();

  // Nobody is signed in: the app page sends the view to the server's own
  // sign-in page, which the app does not show.
  ASSERT_TRUE(waitForState("phase welcome")) << readFile(log());
  session.screenshot("program-welcome");

  // The user presses Return on the welcome screen: its sign-in button.
  pressKeys(session.display(), 560, 400, {"Return"});
  ASSERT_TRUE(waitForState("phase signedIn")) << readFile(log()) << "\nbrowser:\n" << readFile(browserLog());
  EXPECT_TRUE(saw("Brivanta: phase finishingSignIn")) << readFile(log());
  EXPECT_NE(readFile(browserLog()).find("open " + server.origin() + "/desktop/sign-in?"), std::string::npos)
      << readFile(browserLog());
  EXPECT_EQ(controlGet("web").asObject().at("sessions"), json::Value(1));
  // The workspace page loaded in the web view, with the session's cookie.
  EXPECT_GE(requestsTo("GET", "/w/acme"), 1u);
  EXPECT_EQ(sessionCookies(), 1u);
  // The page's appearance message reached the theme store, which keeps it
  // (the page reports its mode, "system" until the user picks one).
  EXPECT_TRUE(eventually([&] { return savedString("BvThemeModePreference.v1") == "system"; }, kStepLimit))
      << readFile(session.scratch() / "config" / "Brivanta" / "defaults.json");

  // On its first workspace the app pairs this computer in the browser.
  ASSERT_TRUE(waitForState("pairing paired")) << readFile(log()) << "\nbrowser:\n" << readFile(browserLog());
  EXPECT_NE(readFile(browserLog()).find("open " + server.origin() + "/desktop/pair?"), std::string::npos);
  EXPECT_EQ(requestsTo("POST", "/pair/exchange"), 1u);

  // The runner claims the chat turn and commits its answer as the turn's
  // last step; the server keeps the receipt.
  const auto finalReceipt = [&] {
    const json::Value state = controlGet("state");
    for (const json::Value& receipt : state.asObject().at("receipts").asArray()) {
      const auto& entry = receipt.asObject();
      if (entry.at("stepId").asString() == stepId &&
          json::write(entry.at("result")).find(R"("disposition":"final")") != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(eventually(finalReceipt, kStepLimit)) << readFile(log()) << server.stderrText();
  EXPECT_EQ(requestsTo("POST", "/steps/" + stepId + "/commit"), 1u);

  // The setup guide covers the workspace until the user goes through it. It
  // opened on its pairing step, which now says this computer is ready; its
  // buttons sit in the middle of the window, which opens at the top left:
  // "Continue" to the Chrome step, "Continue" to the last step, "Open my
  // workspace". Each click waits for the step before it to be drawn (the
  // app tells a step in the frame that draws it), however slowly a loaded
  // machine draws it.
  ASSERT_TRUE(waitForState("guide step 2")) << readFile(log());
  session.screenshot("program-setup");
  for (const auto& [x, y, next, name] :
       {std::tuple{560, 588, "guide step 3", "program-setup-chrome"},
        std::tuple{560, 676, "guide step 4", "program-setup-done"}, std::tuple{560, 538, "guide closed", ""}}) {
    clickAt(session.display(), x, y);
    ASSERT_TRUE(waitForState(next)) << readFile(log());
    if (!*name) continue;
    session.screenshot(name);
  }
  session.screenshot("program-main-window");

  // The tray panel shows this computer paired with the workspace.
  const std::string item = "org.kde.StatusNotifierItem-" + std::to_string(app->pid()) + "-1";
  ASSERT_TRUE(session.bus().waitForName(item, kStepLimit)) << readFile(log());
  const auto clickTrayItem = [&] {
    GVariant* activated = callOnBus(session.busAddress(), item.c_str(), "/StatusNotifierItem",
                                    "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 600, 20));
    if (activated) g_variant_unref(activated);
  };
  // The panel holds the keyboard while it is open: the keys below go to the
  // page only once it has gone.
  const auto panelShows = [&] {
    for (const auto& size : viewableWindowSizes(session.display(), "Brivanta")) {
      if (size.rfind("332x", 0) == 0) return true;
    }
    return false;
  };
  clickTrayItem();
  ASSERT_TRUE(eventually(panelShows, kStepLimit)) << readFile(log());
  session.screenshot("program-tray-panel");
  // A second click on the item closes it again.
  clickTrayItem();
  ASSERT_TRUE(eventually([&] { return !panelShows(); }, kStepLimit)) << readFile(log());

  // The user signs out on the workspace page: a click into the page, then
  // Tab to its "Sign out" button (after "App settings") and Return.
  clickAt(session.display(), 1000, 700);
  pressKeys(session.display(), 1000, 700, {"Tab", "Tab", "Return"});
  ASSERT_TRUE(eventually(
      [&] {
        return readFile(log()).rfind("Brivanta: phase welcome") > readFile(log()).find("Brivanta: phase signedIn");
      },
      kStepLimit))
      << readFile(log());
  EXPECT_EQ(requestsTo("POST", "/api/auth/sign-out"), 1u);
  EXPECT_TRUE(eventually([&] { return requestsTo("POST", "/revoke") == 1; }, kStepLimit)) << readFile(log());
  // The website data went with the session: no session cookie is left.
  EXPECT_TRUE(eventually([&] { return sessionCookies() == 0; }, kStepLimit));
  session.screenshot("program-signed-out");
  quit();
}

TEST_F(ProgramSession, ALinkThatStartsTheAppOpensItsPageOnceTheSessionIsReady) {
  useOrigin(server.origin());
  start();
  ASSERT_TRUE(waitForState("phase welcome")) << readFile(log());
  pressKeys(session.display(), 560, 400, {"Return"});
  ASSERT_TRUE(waitForState("phase signedIn")) << readFile(log()) << "\nbrowser:\n" << readFile(browserLog());
  ASSERT_TRUE(waitForState("pairing paired")) << readFile(log()) << "\nbrowser:\n" << readFile(browserLog());
  // A file waits for review across the restart.
  const auto file = session.scratch() / "week.csv";
  writeFile(file, "Metric,Value\nSignups,42\n");
  EXPECT_EQ(second({file.string()}), 0) << readFile(session.scratch() / "second.log");
  EXPECT_TRUE(
      eventually([&] { return !viewableWindowSizes(session.display(), "Review local evidence").empty(); }, kStepLimit))
      << readFile(log());
  EXPECT_TRUE(keptForReview(session.scratch() / "data", "Signups", kStepLimit)) << readFile(log());
  quit();
  const std::size_t runLoads = requestsTo("GET", "/input-requests");
  const std::size_t claims = requestsTo("POST", "/runs/claim");

  // No instance runs: the link starts the app, which restores its session first.
  std::filesystem::remove(log());
  const std::string runPage = server.origin() + "/w/acme/agent/runs/r77";
  start({"com.brivanta.mac://w/acme/agent/runs/r77"});
  ASSERT_TRUE(waitForState("phase signedIn")) << readFile(log());
  // The page the app settles on is the one it remembers.
  EXPECT_TRUE(eventually([&] { return savedString("BvLastWorkspaceURL.v1") == runPage; }, 30s))
      << savedString("BvLastWorkspaceURL.v1").value_or("none") << "\n"
      << readFile(log());
  // The page is remembered as the load starts; its request may come a moment later.
  EXPECT_TRUE(eventually([&] { return requestsTo("GET", "/w/acme/agent/runs/r77") >= 1; }, 30s)) << readFile(log());
  // The runs the waiting file may be saved to load once the session is
  // read, and no load fails for want of it.
  EXPECT_TRUE(eventually([&] { return requestsTo("GET", "/input-requests") > runLoads; }, 30s)) << readFile(log());
  // The file that waited is back for review, and the runner, paired from the
  // saved session, claims again once the window is drawn.
  EXPECT_TRUE(
      eventually([&] { return !viewableWindowSizes(session.display(), "Review local evidence").empty(); }, kStepLimit))
      << readFile(log());
  EXPECT_TRUE(waitForState("first frame drawn")) << readFile(log());
  EXPECT_TRUE(eventually([&] { return requestsTo("POST", "/runs/claim") > claims; }, kStepLimit)) << readFile(log());
  session.screenshot("program-cold-start-link");
  quit();
  EXPECT_FALSE(saw("waiting for evidence failed")) << readFile(log());
}

}  // namespace
}  // namespace bv::test
