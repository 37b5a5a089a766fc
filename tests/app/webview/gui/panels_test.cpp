// What the page asks of the user: script alerts and confirmations,
// downloads with their save panel, and the microphone.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/gtk/main_loop.h"
#include "web_view_fixture.h"

namespace bv::test {
namespace {

// Fixture that opens the server's embed page and runs page script whose answer arrives only later,
// so each test can wait on the engine's reply.
class PanelsTest : public WebViewGuiTest {
 public:
  // Waits for the welcome view before loading the probe page. `focused` goes to makeView, and the
  // microphone test needs a focused page.
  void openProbePage(bool focused = false) {
    makeView(focused);
    ASSERT_TRUE(runMainLoopUntil([&] { return model->phase.get().kind == AppPhase::Kind::welcome; },
                                 "the app reaches the welcome view"));
    view->load(WebRequest::page(server.url("/embed?frame=same&tag=t")));
    ASSERT_TRUE(waitForPage("/embed?frame=same&tag=t"));
  }

  // The outcome of an asynchronous function body in the page, as JSON text.
  std::string awaitInPage(const std::string& body) {
    // Shared by the test and the callback: the main loop polls done while the callback fills json.
    struct Result {
      bool done = false;
      std::string json;
    };
    auto result = std::make_shared<Result>();
    // A heap copy of the shared_ptr travels as user data, so Result outlives this function even if
    // the wait times out before the callback runs.
    webkit_web_view_call_async_javascript_function(
        view->engineView(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* async, gpointer data) {
          // Takes ownership of that heap copy, so it is deleted however the callback ends.
          std::unique_ptr<std::shared_ptr<Result>> result(static_cast<std::shared_ptr<Result>*>(data));
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), async, &error);
          if (value) {
            char* text = jsc_value_to_json(value, 0);
            (*result)->json = text ? text : "undefined";
            g_free(text);
            g_object_unref(value);
          } else {
            (*result)->json = std::string("error: ") + (error ? error->message : "none");
            g_clear_error(&error);
          }
          (*result)->done = true;
        },
        new std::shared_ptr<Result>(result));
    // On a timeout the test records a failure and still returns whatever json holds, which is
    // empty if nothing came.
    EXPECT_TRUE(runMainLoopUntil([&] { return result->done; }, "the page answers"));
    return result->json;
  }
};

TEST_F(PanelsTest, ConfirmAnswersTrueOnlyForOKAndAlertWaitsForItsPanel) {
  openProbePage();
  // Each confirm returns the answer set just before it, and every message is recorded, so two
  // calls give two identical entries.
  panels.confirmAnswer = true;
  EXPECT_EQ(evaluate("confirm('Delete this run?')"), "true");
  panels.confirmAnswer = false;
  EXPECT_EQ(evaluate("confirm('Delete this run?')"), "false");
  EXPECT_EQ(panels.confirms, (std::vector<std::string>{"Delete this run?", "Delete this run?"}));

  // The script's last value comes back only after alert returns, which shows that alert waited
  // until its panel was answered.
  EXPECT_EQ(evaluate("alert('Saved.'); 'after the alert'"), "\"after the alert\"");
  EXPECT_EQ(panels.alerts, std::vector<std::string>{"Saved."});
}

TEST_F(PanelsTest, AFileTheViewCannotShowIsSavedWhereThePanelSaysOrNotAtAll) {
  makeView();
  ASSERT_TRUE(runMainLoopUntil([&] { return model->phase.get().kind == AppPhase::Kind::welcome; },
                               "the app reaches the welcome view"));
  signIn();

  // nullopt makes the save panel answer as cancelled. The request is still recorded with the
  // suggested file name.
  panels.saveAnswer = std::nullopt;  // cancelled
  evaluate("document.getElementById('download').click()");
  ASSERT_TRUE(runMainLoopUntil([&] { return panels.saveRequests.size() == 1; }, "the save panel is asked for"));
  EXPECT_EQ(panels.saveRequests[0], "report.bin");
  ASSERT_TRUE(waitForLoadsToEnd());
  // Cancelling ends the download's load, and the phase stays signedIn with the view still on the
  // workspace page.
  EXPECT_EQ(model->phase.get(), AppPhase::signedIn());  // the interrupted load is no failure
  EXPECT_EQ(view->url(), server.url("/w/acme"));

  const auto target = folders.path() / "saved report.bin";
  panels.saveAnswer = target.string();
  evaluate("document.getElementById('download').click()");
  // Polls the file's contents because the download finishes asynchronously. A missing file reads
  // as empty, so the loop keeps waiting.
  ASSERT_TRUE(runMainLoopUntil(
      [&] {
        std::ifstream in(target);
        std::stringstream text;
        text << in.rdbuf();
        return text.str() == "report report.bin\n";
      },
      "the download is saved where the panel said"));
  EXPECT_EQ(panels.saveRequests.size(), 2u);
}

TEST_F(PanelsTest, OnlyTheMicrophoneIsAskedForAndOnlyOnTheServersOrigin) {
  openProbePage(true);  // the engine asks for capture devices only for a page with the focus
  // Capture devices of the engine's own, for a machine without any.
  WebKitSettings* settings = webkit_web_view_get_settings(view->engineView());
  webkit_settings_set_enable_mock_capture_devices(settings, TRUE);

  // The % is replaced with the constraints. A rejection yields the error's name, for example
  // "NotAllowedError".
  const std::string ask = "return await navigator.mediaDevices.getUserMedia(%).then(() => 'granted', (e) => e.name);";
  const auto request = [&](const std::string& constraints) {
    std::string body = ask;
    body.replace(body.find('%'), 1, constraints);
    return awaitInPage(body);
  };
  panels.microphoneAnswer = true;
  EXPECT_EQ(request("{ audio: true }"), "\"granted\"");
  // The one granted request records the host it came from.
  EXPECT_EQ(panels.microphoneHosts, std::vector<std::string>{"127.0.0.1"});

  EXPECT_EQ(request("{ video: true }"), "\"NotAllowedError\"");
  EXPECT_EQ(request("{ audio: true, video: true }"), "\"NotAllowedError\"");
  // Video, alone or with audio, is refused without a new microphone question, so there is still
  // one recorded host.
  EXPECT_EQ(panels.microphoneHosts.size(), 1u);  // no question for the camera
}

// The GTK panels themselves: the texts and buttons of a confirmation, and
// which answers count as "OK".
TEST(GtkPanelsTest, AConfirmationIsTrueOnlyForItsOKButton) {
  struct Case {
    int response;
    bool answer;
  };
  // Closing the window (delete event) counts as no, the same as Cancel.
  const Case cases[] = {{GTK_RESPONSE_ACCEPT, true}, {GTK_RESPONSE_CANCEL, false}, {GTK_RESPONSE_DELETE_EVENT, false}};
  GtkWebViewPanels panels;
  for (const auto& c : cases) {
    std::optional<bool> answer;
    panels.confirm(nullptr, "Delete <b>this</b> run?", [&](bool ok) { answer = ok; });
    GtkMessageDialog* dialog = nullptr;
    // Finds the dialog that confirm just opened among the top-level windows. The last visible
    // message dialog wins.
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
      if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
        dialog = GTK_MESSAGE_DIALOG(item->data);
      }
    }
    g_list_free(windows);
    ASSERT_NE(dialog, nullptr);

    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Brivanta");
    gchar* primary = nullptr;
    gchar* secondary = nullptr;
    // Starts as TRUE, so the check below proves that the dialog set it to false.
    gboolean secondaryMarkup = TRUE;
    g_object_get(dialog, "text", &primary, "secondary-text", &secondary, "secondary-use-markup", &secondaryMarkup,
                 nullptr);
    EXPECT_STREQ(primary, "Brivanta");
    EXPECT_STREQ(secondary, "Delete <b>this</b> run?");
    EXPECT_FALSE(secondaryMarkup);  // the page's text is never markup
    g_free(primary);
    g_free(secondary);
    GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    GtkWidget* cancel = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(ok && cancel);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(ok)), "OK");
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(cancel)), "Cancel");

    gtk_dialog_response(GTK_DIALOG(dialog), c.response);
    // The answer comes through the callback after the response, so the loop runs until it is set.
    ASSERT_TRUE(runMainLoopUntil([&] { return answer.has_value(); }, "the panel answers"));
    EXPECT_EQ(*answer, c.answer) << c.response;
  }
}

}  // namespace
}  // namespace bv::test
