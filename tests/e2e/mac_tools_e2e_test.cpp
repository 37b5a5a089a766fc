// A chat turn from the reference server that reads a shared calendar of
// Evolution Data Server and posts a notification through the desktop's
// notification service (python-dbusmock), both started by the test.

#include <gtest/gtest.h>
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <atomic>
#include <thread>

#include "api/client/api_client.h"
#include "api/identity/in_memory_key_store.h"
#include "app/shell/mac_capability_adapters.h"
#include "core/concurrency/monotonic_clock.h"
#include "core/json/codec.h"
#include "core/settings/defaults.h"
#include "e2e/scripted_pairing.h"
#include "localtools/command_tools.h"
#include "localtools/desktop/folder_name_search.h"
#include "localtools/desktop/mac_capability_executor.h"
#include "localtools/desktop/mac_system_process_runner.h"
#include "localtools/desktop/shortcuts_folder.h"
#include "localtools/local_tool_executor.h"
#include "platform/linux/curl/curl_http_transport.h"
#include "platform/linux/eds/eds_mac_store.h"
#include "platform/linux/notifications/freedesktop_notification_center.h"
#include "runner/chat_turn_executor.h"
#include "runner/local_tool_runner.h"
#include "runner/runner.h"
#include "support/dbus/dbus_mock.h"
#include "support/eds/eds_peer.h"
#include "support/eds/eds_setup.h"
#include "support/eventually.h"
#include "support/fake_clock.h"
#include "support/manual_main_queue.h"
#include "support/platform_modules.h"
#include "support/reference_server.h"
#include "support/temp_dir.h"

namespace bv::test {
namespace {

// The same desktop base path as the reference server's, written out here.
constexpr std::string_view kDesktopPath = "/api/internal/desktop/v1";

// A calendar named "Team" with one event; its uid.
std::string addTeamCalendar() {
  // Registers a calendar source named "Team" and adds one event as CRLF-separated iCalendar text.
  // Its summary holds an email address, so the tool output shows the redaction. The returned uid
  // is used to enable this calendar in the preferences.
  EdsSetup setup;
  const std::string uid = setup.addSource("Team", E_SOURCE_EXTENSION_CALENDAR);
  setup.addEvent(uid,
                 "BEGIN:VEVENT\r\nUID:standup\r\nSUMMARY:Standup with ana@example.org\r\nDTSTART:20261201T100000Z\r\n"
                 "DTEND:20261201T101500Z\r\nLOCATION:Room 4\r\nEND:VEVENT\r\n");
  return uid;
}

TEST(MacToolsE2E, AChatTurnReadsASharedCalendarAndPostsANotification) {
  std::string whyNot;
  // The calendar service peer is shared across tests; when none can be started, the test is
  // skipped with the reason it gives.
  EdsPeer* peer = EdsPeer::shared(whyNot);
  if (!peer) GTEST_SKIP() << "no calendar service here: " << whyNot;
  // The mock notification daemon runs on the peer's bus, and it must be ready before the center
  // below connects to that bus.
  DBusMockService daemon(peer->bus(), "org.freedesktop.Notifications",
                         DBusMockService::templateArguments("notification_daemon"));
  ASSERT_TRUE(daemon.ready());

  ReferenceServer server;
  auto keys = std::make_shared<InMemoryKeyStore>();
  APIClient client(server.origin() + std::string(kDesktopPath), std::make_shared<CurlHTTPTransport>(), keys,
                   "0.1.0-r9");
  const ScriptedPairing pairing = schedulePairing(server, client.deviceThumbprint());
  client.pairExchange(pairing.code, pairing.state, pairing.verifier, "Test Mac");

  TempDir temp;
  ManualMainQueue mainQueue;
  // The clock is set two hours before the event's start on the same day, so the event falls inside
  // the two-day window that t1 asks for.
  FakeClock clock(std::chrono::sys_days{std::chrono::year{2026} / 12 / 1} + std::chrono::hours{8});
  Defaults defaults{temp.path() / "defaults.json"};
  auto folders = std::make_shared<LocalWorkspaceStore>(defaults, mainQueue, clock);
  auto preferences = std::make_shared<MacCapabilityStore>(defaults);
  // The calendar capability and the "Team" calendar are both switched on, which lets
  // mac_calendar_upcoming read this source.
  preferences->setEnabled(MacCapability::calendar, true);
  preferences->setCalendar(addTeamCalendar(), true);

  // The notification center talks to the same bus as the mock daemon, so Notify calls land where
  // the test inspects them.
  auto center = std::make_shared<FreedesktopNotificationCenter>(
      mainQueue, FreedesktopNotificationOptions{.sessionBusAddress = peer->bus().address()});
  center->start();
  SteadyClock steady;
  // With a rate limit of 5, one delivered notification leaves remainingInWindow at 4, as the
  // notify output checks. The executor's clock is a separate fake fixed at the test clock's
  // current time.
  auto mac = std::make_shared<MacCapabilityExecutor>(MacCapabilityExecutor::Collaborators{
      .store = folders,
      .preferences = preferences,
      .search = std::make_shared<FolderNameSearch>(steady),
      .shortcuts =
          std::make_shared<ShortcutsFolder>(temp.path() / "Shortcuts", std::make_shared<MacSystemProcessRunner>()),
      .events = std::make_shared<EdsMacStore>("UTC", test::builtPlatformModule(kEdsModuleFile)),
      .notifier = std::make_shared<CenterMacNotifier>(mainQueue, center),
      .opener = std::make_shared<UrlMacOpener>(nullptr),
      .rateLimiter = std::make_shared<MacRateLimiter>(5, 600, steady),
      .clock = std::make_shared<FakeClock>(clock.now()),
      .timeZone = [] { return std::string("UTC"); },
  });
  auto localTools = std::make_shared<LocalToolExecutor>(folders, std::make_shared<CommandTools>(), mac);

  const json::Value queued = server.control(
      "steps", json::Object{{"stepKind", "chat.turn"},
                            {"inputRefs", json::Array{json::Object{{"kind", "conversation"}, {"id", "conv-9"}}}}});
  // The first answer calls two "mac_" tools: an upcoming-events read over two days and a
  // notification.
  const json::Value firstAnswer = json::Object{
      {"kind", "tool_calls"},
      {"text", ""},
      {"model", "m"},
      {"calls",
       json::Array{
           json::Object{{"toolCallId", "t1"}, {"tool", "mac_calendar_upcoming"}, {"input", json::Object{{"days", 2}}}},
           json::Object{{"toolCallId", "t2"},
                        {"tool", "mac_notify"},
                        {"input", json::Object{{"title", "Standup at 10:00"}, {"body", "Room 4"}}}}}}};
  const json::Value secondAnswer = json::Object{{"kind", "text"}, {"text", "Reminded you."}, {"model", "m"}};
  server.control("infer", json::Object{{"answers", json::Array{firstAnswer, secondAnswer}}});

  Runner runner(client, {{StepKind::chatTurn, std::make_shared<ChatTurnExecutor>(localToolRunner(localTools))}},
                Runner::defaultSupportedSteps(), RunnerConfig{});
  // The notifier waits for the main queue, which this thread serves.
  std::atomic<bool> done = false;
  PollOutcome::Kind outcome{};
  std::jthread work([&] {
    outcome = runner.pollOnce(std::nullopt, {}).kind;
    done = true;
  });
  // A bound only: a sanitized chat turn on a loaded machine takes a while.
  ASSERT_TRUE(test::eventually(
      mainQueue, [&] { return done.load(); }, std::chrono::minutes(2)))
      << "the chat turn did not end";
  // Joining before the outcome is read ensures the worker's write to it is complete.
  work.join();
  EXPECT_EQ(outcome, PollOutcome::Kind::executed);

  const std::string stepId = queued.asObject().at("stepId").asString();
  // Commits are read from the raw request log. Their body may be logged as a JSON string or as an
  // object, so a string is parsed first.
  const json::Value log = json::parse(server.requestsJson());
  std::vector<ChatTurnStepResult> results;
  for (const json::Value& r : log.asObject().at("requests").asArray()) {
    const std::string& path = r.asObject().at("path").asString();
    if (r.asObject().at("method").asString() != "POST" || !path.ends_with("/steps/" + stepId + "/commit")) continue;
    const json::Value& body = r.asObject().at("body");
    const CommitRequest request =
        decodeCommitRequest(json::Node(body.isString() ? json::parse(body.asString()) : body));
    results.push_back(std::get<ChatTurnStepResult>(request.result.value));
  }
  ASSERT_EQ(results.size(), 2u);
  ASSERT_GE(results[0].parts.size(), 2u);
  const auto& calendar = std::get<ChatTurnStepResult::Part::Tool>(results[0].parts[0].value);
  EXPECT_EQ(calendar.toolCallId, "t1");
  // The email in the summary is replaced and counted in redactedCount, and the times are rendered
  // in UTC, the zone given to the event store and the executor.
  EXPECT_EQ(calendar.output,
            JSONValue(JSONValue::Object{
                {"days", 2},
                {"events", JSONValue::Array{JSONValue::Object{{"title", "Standup with [REDACTED:email]"},
                                                              {"calendar", "Team"},
                                                              {"start", "2026-12-01T10:00:00Z"},
                                                              {"end", "2026-12-01T10:15:00Z"},
                                                              {"allDay", false},
                                                              {"attendeeCount", 0},
                                                              {"location", "Room 4"}}}},
                {"truncated", false},
                {"redactedCount", 1}}));
  const auto& notify = std::get<ChatTurnStepResult::Part::Tool>(results[0].parts[1].value);
  EXPECT_EQ(notify.toolCallId, "t2");
  EXPECT_EQ(notify.output, JSONValue(JSONValue::Object{{"delivered", true}, {"remainingInWindow", 4}}));

  // The notification service received it.
  GVariant* calls = callOnBus(peer->bus().address(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                              "org.freedesktop.DBus.Mock", "GetMethodCalls", g_variant_new("(s)", "Notify"));
  ASSERT_NE(calls, nullptr);
  GVariant* list = g_variant_get_child_value(calls, 0);
  EXPECT_EQ(g_variant_n_children(list), 1u);
  g_variant_unref(list);
  g_variant_unref(calls);
}

}  // namespace
}  // namespace bv::test
