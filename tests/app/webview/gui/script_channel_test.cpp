// The page's "brivantaShell" channel in a real engine: the user agent of
// every request, the messages of the server's frames, and frames of other
// origins, which the view refuses and which the channel would not serve.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "app/webview/shell_message_channel.h"
#include "core/json/parse.h"
#include "support/gtk/main_loop.h"
#include "web_view_fixture.h"

namespace bv::test {
namespace {

std::string header(const json::Object& request, const std::string& name) {
  const auto& headers = request.at("headers").asObject();
  const auto found = headers.find(name);
  return found == headers.end() ? "" : found->second.asString();
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The page's theme again, through the channel: a message that comes after
// all the page's process sent before.
constexpr const char* kSpeakAgain = "window.brivantaAppearance.setPalette('glacier'); true";

// The frame reports of the request log with this tag, as their queries.
std::vector<std::string> frameReports(const std::vector<json::Object>& log, const std::string& tag) {
  std::vector<std::string> out;
  for (const auto& request : log) {
    const auto& query = request.at("query").asString();
    if (request.at("path").asString() == "/frame/report" && query.find("tag=" + tag + "&") != std::string::npos) {
      out.push_back(query);
    }
  }
  return out;
}

// The app takes the channel's message only in the form its extension sends.
TEST(ShellMessageReading, TakesTheChannelsMessageInItsFormOnly) {
  struct Case {
    const char* name;
    GVariant* parameters;
    bool isChannels;
    std::optional<std::string> frameURL, frameOrigin, bodyJSON;
  };
  const Case cases[] = {
      {"brivantaShell", g_variant_new("(msmsms)", "https://w.example/a", "https://w.example", "{}"), true,
       "https://w.example/a", "https://w.example", "{}"},
      {"brivantaShell", g_variant_new("(msmsms)", "https://w.example/a", "null", "{}"), true, "https://w.example/a",
       "null", "{}"},
      {"brivantaShell", g_variant_new("(msmsms)", nullptr, nullptr, nullptr), true, std::nullopt, std::nullopt,
       std::nullopt},
      // Another form (the one without the origin included): nothing is taken.
      {"brivantaShell", g_variant_new("(msms)", "https://w.example/a", "{}"), true, std::nullopt, std::nullopt,
       std::nullopt},
      {"brivantaShell", nullptr, true, std::nullopt, std::nullopt, std::nullopt},
      {"another", g_variant_new("(msmsms)", "https://w.example/a", "https://w.example", "{}"), false, std::nullopt,
       std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    WebKitUserMessage* message = webkit_user_message_new(c.name, c.parameters);
    g_object_ref_sink(message);
    const auto read = webview::readShellMessage(message);
    g_object_unref(message);
    ASSERT_EQ(read.has_value(), c.isChannels) << c.name;
    if (!read) continue;
    EXPECT_EQ(read->frameURL, c.frameURL);
    EXPECT_EQ(read->frameOrigin, c.frameOrigin);
    EXPECT_EQ(read->bodyJSON, c.bodyJSON);
  }
}

// The new-window requests in the form the extension writes them, and
// nothing else.
TEST(ShellMessageReading, TakesTheWindowRequestsInTheirFormOnly) {
  using Kind = NewWindowRequests::Kind;
  struct Case {
    const char* name;
    GVariant* parameters;
    std::optional<std::tuple<std::uint32_t, Kind, std::string>> request;
    std::optional<std::uint32_t> ended;
  };
  const Case cases[] = {
      {webview::kWindowRequestName, g_variant_new("(uss)", 7u, "open", "https://w.example/a"),
       std::tuple{7u, Kind::open, "https://w.example/a"}, std::nullopt},
      {webview::kWindowRequestName, g_variant_new("(uss)", 8u, "follow", "https://w.example/b"),
       std::tuple{8u, Kind::follow, "https://w.example/b"}, std::nullopt},
      {webview::kWindowRequestName, g_variant_new("(uss)", 9u, "announce", "https://w.example/a"), std::nullopt,
       std::nullopt},
      {webview::kWindowRequestName, g_variant_new("(ss)", "open", "https://w.example/a"), std::nullopt, std::nullopt},
      {webview::kWindowRequestName, nullptr, std::nullopt, std::nullopt},
      {webview::kWindowRequestEndedName, g_variant_new("(u)", 7u), std::nullopt, 7u},
      {webview::kWindowRequestEndedName, g_variant_new("(s)", "7"), std::nullopt, std::nullopt},
      {webview::kShellMessageName, g_variant_new("(uss)", 7u, "open", "https://w.example/a"), std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    WebKitUserMessage* message = webkit_user_message_new(c.name, c.parameters);
    g_object_ref_sink(message);
    const auto request = webview::readWindowRequest(message);
    const auto ended = webview::readWindowRequestEnded(message);
    g_object_unref(message);
    ASSERT_EQ(request.has_value(), c.request.has_value()) << c.name;
    if (request) {
      EXPECT_EQ(std::tuple(request->token, request->kind, request->url), *c.request) << c.name;
    }
    EXPECT_EQ(ended, c.ended) << c.name;
  }
}

TEST_F(WebViewGuiTest, EveryRequestEndsItsUserAgentWithTheShellsName) {
  makeView();
  // The first page is the app page: without a session the server sends the
  // view to its sign-in page, which the view refuses for the welcome view.
  ASSERT_TRUE(runMainLoopUntil([&] { return model->phase.get().kind == AppPhase::Kind::welcome; },
                               "the app reaches the welcome view"));
  EXPECT_EQ(model->phase.get(), AppPhase::welcome());

  view->load(WebRequest::page(server.url("/embed?frame=same&tag=inner")));
  ASSERT_TRUE(runMainLoopUntil([&] { return !frameReports(requests(), "inner").empty(); }, "the inner frame reports"));

  const auto log = requests();
  std::vector<std::string> paths;
  for (const auto& request : log) {
    paths.push_back(request.at("path").asString());
    EXPECT_TRUE(header(request, "user-agent").ends_with(" BrivantaMac/0.1.0-r9"))
        << request.at("path").asString() << ": " << header(request, "user-agent");
  }
  for (const char* path : {"/app", "/embed", "/frame", "/frame/report"}) EXPECT_TRUE(contains(paths, path)) << path;
}

TEST_F(WebViewGuiTest, TheServersFramesReachTheAppAndAFrameOfAnotherOriginDoesNot) {
  makeView();
  ASSERT_TRUE(runMainLoopUntil([&] { return model->phase.get().kind == AppPhase::Kind::welcome; },
                               "the app reaches the welcome view"));

  view->load(WebRequest::page(server.url("/embed?frame=cross&tag=cross")));
  ASSERT_TRUE(
      runMainLoopUntil([&] { return contains(appearance.sources(), "embed"); }, "the page's appearance is heard"));
  // The frame was asked for and refused at its answer.
  ASSERT_TRUE(runMainLoopUntil(
      [&] {
        const auto log = requests();
        return std::any_of(log.begin(), log.end(), [](const json::Object& r) {
          return r.at("path").asString() == "/frame" && header(r, "host").starts_with("localhost:");
        });
      },
      "the frame of another origin is asked for"));
  // The page has loaded once its frame is done with, and then speaks again:
  // a message of the frame would have come before.
  ASSERT_TRUE(waitForPage("/embed?frame=cross&tag=cross"));
  evaluate(kSpeakAgain);
  ASSERT_TRUE(runMainLoopUntil([&] { return appearance.sources().size() >= 2; }, "the page speaks again"));
  EXPECT_EQ(appearance.sources(), (std::vector<std::string>{"embed", "embed"}));
  EXPECT_TRUE(frameReports(requests(), "cross").empty()) << "the frame of another origin ran";

  // A frame of the server's own origin is heard, directly and through its parent.
  view->load(WebRequest::page(server.url("/embed?frame=same&tag=inner")));
  ASSERT_TRUE(runMainLoopUntil([&] { return !frameReports(requests(), "inner").empty(); }, "the inner frame reports"));
  ASSERT_TRUE(runMainLoopUntil([&] { return contains(appearance.sources(), "inner via parent"); },
                               "the frame's appearance is heard through its parent"));
  EXPECT_TRUE(contains(appearance.sources(), "inner"));
  EXPECT_NE(frameReports(requests(), "inner")[0].find("handler=object&posted=true"), std::string::npos)
      << frameReports(requests(), "inner")[0];
}

// The channel's own view: the engine with the channel's extension and no
// navigation policy, so that every frame loads. Keeps the channel's messages.
class BareChannelView {
 public:
  explicit BareChannelView(const NavigationPolicy& policy) {
    context_ = webkit_web_context_new_ephemeral();
    webview::installShellMessageChannel(context_, policy, builtShellExtensionFolder());
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, nullptr));
    g_signal_connect(view_, "user-message-received",
                     G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, gpointer data) -> gboolean {
                       const auto read = webview::readShellMessage(message);
                       if (read) static_cast<std::vector<webview::ShellScriptMessage>*>(data)->push_back(*read);
                       return read.has_value();
                     }),
                     &received);
    holder_ = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(holder_), GTK_WIDGET(view_));
    gtk_widget_show_all(holder_);
  }
  ~BareChannelView() {
    gtk_widget_destroy(holder_);
    g_object_unref(context_);
  }
  BareChannelView(const BareChannelView&) = delete;
  BareChannelView& operator=(const BareChannelView&) = delete;

  void load(const std::string& url) {
    received.clear();
    webkit_web_view_load_uri(view_, url.c_str());
  }
  // Runs `script` in the page, whatever it answers.
  void run(const char* script) {
    webkit_web_view_evaluate_javascript(view_, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  std::vector<webview::ShellScriptMessage> received;

 private:
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* holder_ = nullptr;
};

std::string bodyType(const webview::ShellScriptMessage& message) {
  if (!message.bodyJSON) return "(none)";
  return json::parse(*message.bodyJSON).asObject().at("type").asString();
}

// Documents that sit on the workspace's origin or inherit it, but are not
// the workspace's own, ask the app to sign out in every way a page can: the
// app does not act. Then the page that holds them still speaks.
TEST_F(WebViewGuiTest, OnlyTheWorkspacesOwnDocumentsSpeakForIt) {
  makeView();
  ASSERT_TRUE(runMainLoopUntil([&] { return model->phase.get().kind == AppPhase::Kind::welcome; },
                               "the app reaches the welcome view"));

  // The page posts its own sign-out once its frames have made their attempts,
  // and one web process carries all of them in order: when the page's has
  // arrived, any frame's has too. The view refuses a srcdoc frame and a
  // frame of another origin outright; the others load.
  view->load(WebRequest::page(server.url("/untrusted?waitFor=sandboxed,redirected-in")));
  ASSERT_TRUE(runMainLoopUntil([&] { return runner->signOuts > 0; }, "the page's own sign-out is heard"));
  EXPECT_EQ(runner->signOuts, 1) << "a frame that is not the workspace's signed out";
  EXPECT_EQ(appearance.sources(), std::vector<std::string>{"untrusted"});

  const auto log = requests();
  const std::pair<const char*, const char*> frames[] = {
      // User content on the workspace's address, sandboxed by its frame.
      {"sandboxed", "origin=null&address=http%3A%2F%2F127.0.0.1"},
      // From another origin into user content the answer's header sandboxes.
      {"redirected-in", "origin=null&address=http%3A%2F%2F127.0.0.1"},
  };
  for (const auto& [tag, found] : frames) {
    const auto reports = frameReports(log, tag);
    ASSERT_EQ(reports.size(), 1u) << tag;
    EXPECT_NE(reports[0].find(found), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("handler=undefined&posted=false&parentReachable=false"), std::string::npos) << reports[0];
  }
  EXPECT_TRUE(frameReports(log, "srcdoc").empty());
  EXPECT_TRUE(frameReports(log, "redirected-away").empty());
}

// The channel alone, where every frame loads: a srcdoc frame, which inherits
// the workspace's origin, and a frame redirected to another origin find no
// channel either, nor do the sandboxed ones.
TEST_F(WebViewGuiTest, TheChannelAloneServesOnlyTheWorkspacesOwnDocuments) {
  const auto policy = NavigationPolicy::fromOrigin(server.origin());
  ASSERT_TRUE(policy);
  BareChannelView bare(*policy);
  const std::string page = server.url("/untrusted?waitFor=sandboxed,srcdoc,redirected-in,redirected-away");
  bare.load(page);
  ASSERT_TRUE(runMainLoopUntil([&] { return bare.received.size() >= 2; }, "the page speaks"));

  // The page's own two messages, and nothing of its frames before them.
  ASSERT_EQ(bare.received.size(), 2u);
  for (const auto& message : bare.received) {
    EXPECT_EQ(message.frameURL, page);
    EXPECT_EQ(message.frameOrigin, policy->serializedOrigin());
  }
  EXPECT_EQ(bodyType(bare.received[0]), "appearance");
  EXPECT_EQ(bodyType(bare.received[1]), "signedOut");

  const auto log = requests();
  const std::pair<const char*, std::string> frames[] = {
      {"sandboxed", "origin=null"},
      {"srcdoc", "address=about%3Asrcdoc"},
      {"redirected-in", "origin=null"},
      {"redirected-away", "origin=http%3A%2F%2Flocalhost%3A"},
  };
  for (const auto& [tag, found] : frames) {
    const auto reports = frameReports(log, tag);
    ASSERT_EQ(reports.size(), 1u) << tag;
    EXPECT_NE(reports[0].find(found), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("handler=undefined&posted=false"), std::string::npos) << reports[0];
  }
}

// Frames of other origins, in the channel's own view: they find no channel,
// and cannot reach their parent's either.
TEST_F(WebViewGuiTest, TheChannelServesNoFrameOfAnotherOriginEvenWhenItLoads) {
  ReferenceServer otherPort;  // same host, another port: another origin too
  const auto policy = NavigationPolicy::fromOrigin(server.origin());
  ASSERT_TRUE(policy);
  BareChannelView bare(*policy);

  const std::string pages[] = {server.url("/embed?frame=cross&tag=cross"),
                               server.url("/embed?tag=port&frameOrigin=" + otherPort.origin())};
  for (const auto& page : pages) {
    const std::string tag = page.find("tag=cross") != std::string::npos ? "cross" : "port";
    bare.load(page);
    // The frame reports to its own server.
    ReferenceServer& frameServer = tag == "cross" ? server : otherPort;
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
          const auto log = json::parse(frameServer.requestsJson()).asObject().at("requests").asArray();
          return std::any_of(log.begin(), log.end(), [&](const json::Value& r) {
            return r.asObject().at("path").asString() == "/frame/report" &&
                   r.asObject().at("query").asString().find("tag=" + tag + "&") != std::string::npos;
          });
        },
        "the frame reports to its own server"))
        << tag;
    // The frame tried before it reported; the page speaks after it, so a
    // message of the frame would have come first.
    bare.run(kSpeakAgain);
    ASSERT_TRUE(runMainLoopUntil([&] { return bare.received.size() >= 2; }, "the page speaks again")) << tag;

    ASSERT_EQ(bare.received.size(), 2u) << tag;  // the page's own theme twice, and nothing of the frame
    for (const auto& message : bare.received) {
      EXPECT_EQ(message.frameURL, page);
      EXPECT_EQ(message.frameOrigin, policy->serializedOrigin());
      ASSERT_TRUE(message.bodyJSON);
      EXPECT_EQ(json::parse(*message.bodyJSON).asObject().at("source"), json::Value("embed"));
    }

    const auto log = json::parse(frameServer.requestsJson()).asObject().at("requests").asArray();
    for (const auto& r : log) {
      if (r.asObject().at("path").asString() != "/frame/report") continue;
      const auto& query = r.asObject().at("query").asString();
      if (query.find("tag=" + tag + "&") == std::string::npos) continue;
      EXPECT_NE(query.find("handler=undefined&posted=false&parentReachable=false"), std::string::npos) << query;
    }
  }
}

}  // namespace
}  // namespace bv::test
