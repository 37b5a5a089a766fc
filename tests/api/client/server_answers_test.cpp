/*
 * Checks ServerAnswers, which counts the server's returns. A noted answer that follows one or more
 * noted unreached loads is a return: it bumps returns() and, once the main queue drains, calls
 * each whenBack callback whose follow is still live. The second test covers a follow that starts
 * after a return and one that is cancelled. The third wraps a ScriptedTransport in
 * AnswerNotingTransport to show which load outcomes it notes as answered, as unreached or as
 * nothing, through both send and stream.
 */
#include "api/client/server_answers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/client/transport_error.h"
#include "core/concurrency/cancelled.h"
#include "support/manual_main_queue.h"

namespace bv::test {
namespace {

// A transport whose every load ends as `load` says.
class ScriptedTransport final : public HTTPTransport {
 public:
  // load is read afresh on every call, so a test can swap it between loads; send and stream both
  // ignore the request and the stop token.
  std::function<HTTPResponse()> load;
  HTTPResponse send(const HTTPRequest&, std::stop_token) override { return load(); }
  HTTPResponse stream(const HTTPRequest&, const LineCallback&, std::stop_token) override { return load(); }
};

TEST(ServerAnswers, OnlyTheFirstAnswerAfterAnOutageSaysTheServerIsBack) {
  enum Event { answered, unreached };
  struct Case {
    const char* name;
    std::vector<Event> events;
    int returns;
  };
  // Worked: {unreached, answered, unreached, answered} is two returns. {answered, unreached,
  // unreached} is none, since no answer follows its outage. Answers with no outage before them are
  // never returns.
  const Case cases[] = {
      {"answers alone", {answered, answered}, 0},
      {"an outage not over", {answered, unreached, unreached}, 0},
      {"one outage, many answers after it", {unreached, unreached, answered, answered}, 1},
      {"two outages", {unreached, answered, unreached, answered}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManualMainQueue queue;
    ServerAnswers answers(queue);
    int heard = 0;
    // The handle is held to the end of each case, so the follow lasts through every event.
    const auto following = answers.whenBack([&] { ++heard; });
    for (const Event event : c.events) {
      if (event == answered) {
        answers.noteAnswered();
      } else {
        answers.noteUnreached();
      }
    }
    // heard is read only after the drain, because the followers are called from the queue.
    queue.drain();
    EXPECT_EQ(heard, c.returns);
    EXPECT_EQ(answers.returns().get(), static_cast<std::uint64_t>(c.returns));
  }
}

TEST(ServerAnswers, AFollowerHearsOnlyReturnsAfterItBeganToFollow) {
  ManualMainQueue queue;
  ServerAnswers answers(queue);
  answers.noteUnreached();
  answers.noteAnswered();
  int heard = 0;
  // This follow begins after a return has already happened; the drain shows that return is not
  // replayed to it.
  auto following = answers.whenBack([&] { ++heard; });
  queue.drain();
  EXPECT_EQ(heard, 0) << "a return before it followed";

  answers.noteUnreached();
  answers.noteAnswered();
  queue.drain();
  EXPECT_EQ(heard, 1);

  // After cancel, an outage and an answer still make a return, but this follower no longer hears
  // it.
  following.cancel();
  answers.noteUnreached();
  answers.noteAnswered();
  queue.drain();
  EXPECT_EQ(heard, 1) << "no longer followed";
}

TEST(AnswerNotingTransport, NotesWhetherEachLoadReachedTheServer) {
  enum class Noted { answered, unreached, nothing };
  struct Case {
    const char* name;
    std::function<HTTPResponse()> load;
    Noted noted;
  };
  // status(code) builds a load that returns a response with that code and empty other fields.
  const auto status = [](int code) { return [code] { return HTTPResponse{code, {}, {}}; }; };
  const Case cases[] = {
      {"success", status(200), Noted::answered},
      {"an error of the server's own", status(500), Noted::answered},
      {"a refusal", status(401), Noted::answered},
      // The server behind it is away: no return, and no outage either.
      {"a gateway without its server", status(502), Noted::nothing},
      {"a gateway's unavailable", status(503), Noted::nothing},
      {"a gateway's time-out", status(504), Noted::nothing},
      {"nothing answered",
       []() -> HTTPResponse { throw TransportError(TransportError::Code::cannotConnectToHost, "refused"); },
       Noted::unreached},
      {"a stop", []() -> HTTPResponse { throw Cancelled(); }, Noted::nothing},
  };
  for (const auto& c : cases) {
    // Each case runs once through send and once through stream, since both paths must note
    // outcomes the same way.
    for (const bool streamed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (streamed ? ", streamed" : ""));
      ManualMainQueue queue;
      auto answers = std::make_shared<ServerAnswers>(queue);
      auto inner = std::make_shared<ScriptedTransport>();
      AnswerNotingTransport transport(inner, answers);
      int heard = 0;
      const auto following = answers->whenBack([&] { ++heard; });
      // Known to be away first, so that an answer counts as a return.
      answers->noteUnreached();

      inner->load = c.load;
      // The load may throw TransportError or Cancelled; catching them here lets the case go on to
      // check what was noted.
      try {
        if (streamed) {
          transport.stream(HTTPRequest{"GET", "https://brivanta.example/app", {}, {}}, [](std::string_view) {}, {});
        } else {
          transport.send(HTTPRequest{"GET", "https://brivanta.example/app", {}, {}}, {});
        }
      } catch (const TransportError&) {
      } catch (const Cancelled&) {
      }
      queue.drain();
      // Only an answered load ends the outage noted before it, so only then is the follower
      // called; a gateway status or a stop leaves that outage open.
      EXPECT_EQ(heard, c.noted == Noted::answered ? 1 : 0);
      // Another load answers: the return, unless the first one was it.
      inner->load = status(200);
      transport.send(HTTPRequest{"GET", "https://brivanta.example/app", {}, {}}, {});
      queue.drain();
      // If the first load noted nothing or unreached, the outage is still open and this 200 is the
      // one return; if the first was answered, the 200 adds no return and heard stays 1.
      EXPECT_EQ(heard, 1);
    }
  }
}

}  // namespace
}  // namespace bv::test
