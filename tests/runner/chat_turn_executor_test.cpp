/*
 * Tests the chat-turn step: parsing its identity from step inputs, the tool-name rule, the pure
 * composition of one model step, and ChatTurnExecutor running against StepFixture's fake transport
 * with answers scripted per route and fake local tools. A turn runs model steps from the resume
 * index. Each inference is streamed, its local calls run one at a time before one batched request
 * for the server's calls, and all results go with the next inference. Each step is committed under
 * the key run-1:step:N, fenced on the worker revision the previous commit returned. At most six
 * steps run; a refused tool name, a stop or handoff directive, an error or the runner's own stop
 * token ends the turn early, and a handoff releases the lease while a stop does not.
 */
#include "runner/chat_turn_executor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/concurrency/cancelled.h"
#include "runner/chat_tool_names.h"
#include "runner/chat_turn_identity.h"
#include "runner/fakes/step_fixture.h"
#include "runner/step_error.h"

namespace bv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Disposition = ChatTurnStepResult::Disposition;
using Part = ChatTurnStepResult::Part;

// Builds a tool call with the given id, tool name and JSON input object, empty by default.
InferToolCall call(std::string id, std::string tool, JSONValue::Object input = {}) {
  return InferToolCall{std::move(id), ChatTool{std::move(tool)}, std::move(input)};
}

// A plain text answer from model m-1, which ends the turn.
InferResponse textAnswer(std::string text) { return {InferResponse::Text{std::move(text), "m-1"}}; }
// A tool-call answer; text is the model's accompanying words, committed after the tool parts
// unless a name is refused.
InferResponse toolAnswer(std::vector<InferToolCall> calls, std::string text = "") {
  return {InferResponse::ToolCalls{std::move(text), std::move(calls), "m-1"}};
}

Part textPart(std::string text) { return Part{Part::Text{std::move(text)}}; }
// The committed part for a call echoes the call's id, tool and input, and adds the output.
Part toolPart(const InferToolCall& c, JSONValue output) {
  return Part{Part::Tool{c.toolCallId, c.tool, c.input, std::move(output)}};
}

// Throws std::bad_variant_access if the committed result is not a chat-turn result.
const ChatTurnStepResult& chatResult(const CommitRequest& commit) {
  return std::get<ChatTurnStepResult>(commit.result.value);
}

// The conversation comes from the first conversation input, ignoring other kinds, and falls back
// to the run id. The resume index comes from the first checkpoint whose id starts with stepidx_;
// the rest must be a whole 64-bit decimal, optionally with a plus sign. A minus sign, any other
// character, an empty rest or an overflow reads as 0, and values past the six-step limit, such as
// 9, are kept as they are.
TEST(ChatTurnIdentity, ConversationAndResumeIndexComeFromTheFirstMatchingInputs) {
  using K = InputRef::Kind;
  struct Case {
    const char* name;
    std::vector<InputRef> inputs;
    ChatTurnIdentity expected;
  };
  // In the last row the unprefixed ckpt_1 is skipped, and the first prefixed checkpoint,
  // stepidx_x, sets the index to 0 even though stepidx_4 follows.
  const Case cases[] = {
      {"no inputs", {}, {"run-1", "run-1", 0}},
      {"conversation",
       {{K::receipt, "conv-0", {}}, {K::conversation, "conv-1", {}}, {K::conversation, "conv-2", {}}},
       {"conv-1", "run-1", 0}},
      {"resume index", {{K::checkpoint, "stepidx_3", {}}}, {"run-1", "run-1", 3}},
      {"signed", {{K::checkpoint, "stepidx_+2", {}}}, {"run-1", "run-1", 2}},
      {"beyond the limit", {{K::checkpoint, "stepidx_9", {}}}, {"run-1", "run-1", 9}},
      {"not a number", {{K::checkpoint, "stepidx_x", {}}}, {"run-1", "run-1", 0}},
      {"trailing text", {{K::checkpoint, "stepidx_3a", {}}}, {"run-1", "run-1", 0}},
      {"empty rest", {{K::checkpoint, "stepidx_", {}}}, {"run-1", "run-1", 0}},
      {"space", {{K::checkpoint, "stepidx_ 3", {}}}, {"run-1", "run-1", 0}},
      {"negative reads as 0", {{K::checkpoint, "stepidx_-2", {}}}, {"run-1", "run-1", 0}},
      {"beyond 64 bits", {{K::checkpoint, "stepidx_99999999999999999999", {}}}, {"run-1", "run-1", 0}},
      {"largest", {{K::checkpoint, "stepidx_9223372036854775807", {}}}, {"run-1", "run-1", 9223372036854775807}},
      {"checkpoint without the prefix", {{K::checkpoint, "ckpt_3", {}}}, {"run-1", "run-1", 0}},
      {"prefix on another kind", {{K::receipt, "stepidx_3", {}}}, {"run-1", "run-1", 0}},
      {"only the first prefixed checkpoint counts",
       {{K::checkpoint, "ckpt_1", {}}, {K::checkpoint, "stepidx_x", {}}, {K::checkpoint, "stepidx_4", {}}},
       {"run-1", "run-1", 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The identity is derived from the step claim alone, here a chat-turn claim built with the
    // row's inputs.
    EXPECT_EQ(chatTurnIdentity(stepClaim(StepKind::chatTurn, 1, c.inputs)), c.expected);
  }
}

// Accepted names start with a lowercase ASCII letter, continue with only lowercase letters, digits
// or underscores, and are 2 to 64 characters long. The whole string must match, so a trailing line
// feed or an embedded NUL fails.
TEST(ChatToolNames, WholeNameMustMatch) {
  // 64 characters, the longest accepted; one more character fails.
  const std::string longest = "a" + std::string(63, 'b');
  for (const std::string& name :
       {std::string("ab"), std::string("local_read_file"), std::string("web_search2"), std::string("a_"), longest}) {
    EXPECT_TRUE(isAcceptedToolName(name)) << name;
  }
  for (const std::string& name :
       {std::string(""), std::string("a"), longest + "c", std::string("1ab"), std::string("_ab"),
        std::string("web-search"), std::string("Web_search"), std::string("web search"), std::string("ab\n"),
        std::string("ab\0c", 4), std::string("ünï")}) {
    EXPECT_FALSE(isAcceptedToolName(name)) << name;
  }
  // Acceptance stops at the first refused name: "cc" after "Bad" is not accepted, and rejectedName
  // holds the refused name.
  const auto accepted = acceptToolCalls({call("1", "aa"), call("2", "Bad"), call("3", "cc")});
  EXPECT_THAT(accepted.accepted, ElementsAre(call("1", "aa")));
  EXPECT_EQ(accepted.rejectedName, "Bad");
}

// toolStep turns one model step into parts: a tool part for each accepted call in order, then the
// model's text unless it is empty. Index 5 is the sixth and last step, which adds the limit
// message and ends the turn. A refused name replaces the text with the stopped message and also
// ends the turn.
TEST(ChatTurnToolStep, EndsTheStepByRefusalLimitOrContinuation) {
  const InferToolCall a = call("c1", "web_search", {{"q", "x"}});
  struct Case {
    const char* name;
    std::vector<InferToolCall> accepted;
    std::optional<std::string> rejected;
    std::string text;
    std::int64_t index;
    std::vector<Part> parts;
    Disposition disposition;
  };
  const std::string limit = "Reached the 6-step limit for one turn; stopping here.";
  const std::string stopped = "Stopped: the server asked for tool \"Bad\", which this computer does not implement.";
  const Case cases[] = {
      {"tools and text", {a}, {}, "Looking.", 0, {toolPart(a, "out"), textPart("Looking.")}, Disposition::continue_},
      {"no calls, no text", {}, {}, "", 2, {}, Disposition::continue_},
      {"no calls, text", {}, {}, "Hm.", 2, {textPart("Hm.")}, Disposition::continue_},
      {"last step", {a}, {}, "Done?", 5, {toolPart(a, "out"), textPart("Done?"), textPart(limit)}, Disposition::final},
      {"refused name drops the text",
       {a},
       "Bad",
       "Ignored.",
       1,
       {toolPart(a, "out"), textPart(stopped)},
       Disposition::final},
      {"refused name at the last step", {}, "Bad", "", 5, {textPart(stopped)}, Disposition::final},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One output per accepted call, in the same order.
    const std::vector<JSONValue> outputs(c.accepted.size(), JSONValue("out"));
    const chat_turn::ToolStep step = chat_turn::toolStep(c.accepted, outputs, c.rejected, c.text, c.index);
    EXPECT_EQ(step.parts, c.parts);
    EXPECT_EQ(step.disposition, c.disposition);
    // Each accepted call yields one tool result, whatever else ends the step.
    EXPECT_EQ(step.results.size(), c.accepted.size());
  }
}

// Local tools that record their calls and answer through `behaviour`.
struct FakeLocalTools {
  // Raw names of every local tool run, in call order.
  std::vector<std::string> calls;
  std::function<JSONValue(LocalToolName, const ToolInput&, std::stop_token)> behaviour =
      [](LocalToolName tool, const ToolInput&, std::stop_token) {
        // By default a tool answers {"ran": name}, which lets tests check which tool produced an
        // output.
        return JSONValue(JSONValue::Object{{"ran", std::string(rawValue(tool))}});
      };

  // The runner captures this, so the FakeLocalTools must outlive every executor built from it; as
  // a fixture member it outlives each test's turns.
  LocalToolRunner runner() {
    return [this](LocalToolName tool, const ToolInput& input, std::stop_token stop) {
      calls.emplace_back(rawValue(tool));
      return behaviour(tool, input, std::move(stop));
    };
  }
};

// Adds scripting helpers and a turn runner to StepFixture, whose transport, commits and labels the
// tests inspect after a turn.
class ChatTurnTest : public StepFixture {
 protected:
  FakeLocalTools local;

  // A streamed answer: one delta, then the final event.
  void scriptAnswer(const InferResponse& answer) {
    // The delta event carries placeholder text; the answer the executor acts on is the one encoded
    // in the final event.
    transport->script(kInferRoute, eventStream("event: delta\ndata: {\"text\":\"…\"}\n\nevent: final\ndata: " +
                                               json::write(encode(answer)) + "\n\n"));
  }
  void scriptToolOutput(const std::string& output) {
    // The single-output shape, used when a step has one server call, as against the results list
    // answered to a batch; output is pasted in as raw text, so it must already be valid JSON.
    transport->script(kToolsRoute, jsonAnswer(200, "{\"output\":" + output + "}"));
  }

  // Every body sent to the infer route, decoded, in send order.
  std::vector<InferRequest> inferences() { return bodies(kInferRoute, decodeInferRequest); }

  // Runs one turn; the error it ends in, if any.
  std::exception_ptr runTurn(StepExecution& execution, bool withLocalTools = true) {
    // Without local tools an empty runner is passed, and local calls then answer with an error
    // output.
    ChatTurnExecutor executor(withLocalTools ? local.runner() : LocalToolRunner{});
    try {
      executor.run(execution, {});
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  }
  // Runs a turn on a fresh chat-turn claim with the given inputs.
  std::exception_ptr runTurn(std::vector<InputRef> inputs = {}) {
    auto step = execution(stepClaim(StepKind::chatTurn, 1, std::move(inputs)));
    return runTurn(*step);
  }
};

// Reduces an outcome to text for comparisons and messages; only exceptions derived from
// std::exception are caught, and others propagate.
std::string describe(const std::exception_ptr& error) {
  if (!error) return "<none>";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// An empty text still commits one empty text part, unlike toolStep, which adds no part for empty
// text.
TEST_F(ChatTurnTest, TextAnswerIsCommittedOnceAsTheFinalStep) {
  for (const std::string text : {"Hello there.", ""}) {
    SCOPED_TRACE(text);
    // A fresh transport and session per iteration keep the previous iteration's scripted answers
    // and recorded requests out of the counts.
    transport = std::make_shared<FakeTransport>();
    start(session("a"));
    labels.clear();
    scriptAnswer(textAnswer(text));
    scriptCommits(1);

    EXPECT_EQ(runTurn(), nullptr);

    const auto requests = inferences();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], (InferRequest{"run-1", "w-1", "att-1", 2, InferTask::chatTurn, {}, 0, 2}));
    // The Accept header offers the event stream first, with JSON as the fallback.
    EXPECT_EQ(transport->requests()[0].headers.at("Accept"), "text/event-stream, application/json");

    const auto committed = commits();
    ASSERT_EQ(committed.size(), 1u);
    // The idempotency key joins the run id with the zero-based step index.
    EXPECT_EQ(committed[0].idempotencyKey, "run-1:step:0");
    EXPECT_EQ(committed[0].attemptId, "att-1");
    EXPECT_EQ(committed[0].generation, 2);
    // The first commit is fenced on revision 7, the starting value here; later commits use the
    // revision each commit returns.
    EXPECT_EQ(committed[0].expectedWorkerRevision, 7);
    EXPECT_EQ(chatResult(committed[0]),
              (ChatTurnStepResult{1, "run-1", "run-1", 0, {textPart(text)}, Disposition::final}));
    EXPECT_THAT(labels, ElementsAre("Thinking…", "Streaming reply…"));
    // A turn that ends normally never releases the lease.
    EXPECT_EQ(transport->count(kReleaseRoute), 0u);
  }
}

// Of the four calls, c2 and c4 run locally and c1 and c3 go to the server. Every committed part
// and every result sent onward still keeps the model's order, c1 to c4.
TEST_F(ChatTurnTest, LocalAndServerCallsKeepTheModelsOrderAcrossSteps) {
  const InferToolCall search = call("c1", "web_search", {{"q", "rates"}});
  const InferToolCall read = call("c2", "local_read_file", {{"path", "notes.md"}});
  const InferToolCall fetch = call("c3", "fetch_page", {{"url", "https://example.com"}});
  const InferToolCall notify = call("c4", "mac_notify", {{"title", "hi"}});
  scriptAnswer(toolAnswer({search, read, fetch, notify}, "Checking."));
  // The server answers out of order and with an id nobody asked for.
  transport->script(kToolsRoute, jsonAnswer(200, R"({"results":[
      {"toolCallId":"c3","output":{"page":"text"}},
      {"toolCallId":"zz","output":1},
      {"toolCallId":"c1","output":["hit"]}]})"));
  scriptAnswer(textAnswer("All done."));
  scriptCommits(2);
  // Records how many tools requests had already been sent at each local call, showing that local
  // work finishes before the batch goes out.
  std::vector<std::size_t> serverRequestsSeenByLocalTools;
  local.behaviour = [&](LocalToolName tool, const ToolInput& input, std::stop_token) -> JSONValue {
    serverRequestsSeenByLocalTools.push_back(transport->count(kToolsRoute));
    // A throwing local tool does not fail the turn; its message becomes an {"error": message}
    // output.
    if (tool == LocalToolName::mac_notify) throw std::runtime_error("Notifications are switched off.");
    EXPECT_EQ(input, read.input);
    return JSONValue::Object{{"content", "# Notes"}};
  };
  // A conversation input sets the conversation id conv-9 in every committed result.
  auto step = execution(stepClaim(StepKind::chatTurn, 1, {{InputRef::Kind::conversation, "conv-9", {}}}));

  EXPECT_EQ(runTurn(*step), nullptr);

  // All local calls ran, one after the other, before the server was asked.
  EXPECT_THAT(local.calls, ElementsAre("local_read_file", "mac_notify"));
  EXPECT_THAT(serverRequestsSeenByLocalTools, ElementsAre(0u, 0u));
  const auto batches = bodies(kToolsRoute, decodeBatchToolRequest);
  ASSERT_EQ(batches.size(), 1u);
  // The batch holds only the server calls, c1 then c3, in the model's order.
  EXPECT_EQ(
      batches[0],
      (BatchToolRequest{"run-1", "att-1", 2, {{"c1", search.tool, search.input}, {"c3", fetch.tool, fetch.input}}, 2}));

  const JSONValue searchOut = JSONValue::Array{"hit"};
  const JSONValue readOut = JSONValue::Object{{"content", "# Notes"}};
  // c3's output is taken from the result matched by its id, although the server listed it first;
  // the unrequested zz result is dropped.
  const JSONValue fetchOut = JSONValue::Object{{"page", "text"}};
  const JSONValue notifyOut = JSONValue::Object{{"error", "Notifications are switched off."}};
  const auto committed = commits();
  ASSERT_EQ(committed.size(), 2u);
  EXPECT_EQ(committed[0].idempotencyKey, "run-1:step:0");
  EXPECT_EQ(chatResult(committed[0]),
            (ChatTurnStepResult{1,
                                "conv-9",
                                "run-1",
                                0,
                                {toolPart(search, searchOut), toolPart(read, readOut), toolPart(fetch, fetchOut),
                                 toolPart(notify, notifyOut), textPart("Checking.")},
                                Disposition::continue_}));
  EXPECT_EQ(committed[1].idempotencyKey, "run-1:step:1");
  // Fenced on the revision the first commit returned.
  EXPECT_EQ(committed[1].expectedWorkerRevision, 8);
  EXPECT_EQ(chatResult(committed[1]),
            (ChatTurnStepResult{1, "conv-9", "run-1", 1, {textPart("All done.")}, Disposition::final}));

  const auto requests = inferences();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].stepIndex, 1);
  // The second inference carries the results of all four calls in the model's order, local and
  // server mixed.
  EXPECT_EQ(requests[1].toolResults, (std::vector<InferToolResult>{{"c1", search.tool, searchOut},
                                                                   {"c2", read.tool, readOut},
                                                                   {"c3", fetch.tool, fetchOut},
                                                                   {"c4", notify.tool, notifyOut}}));
  // The running label counts the calls when there are several, and step labels count from 1, so
  // index 1 shows as step 2.
  EXPECT_THAT(labels, ElementsAre("Thinking…", "Streaming reply…", "Running 4 workspace tools…", "Synthesizing step 2…",
                                  "Streaming reply…"));
}

// Without a local runner the call still gets an output, an error saying folder access is off, and
// the turn goes on. No tools request is made, since there are no server calls.
TEST_F(ChatTurnTest, WithoutLocalToolsALocalCallAnswersThatFolderAccessIsOff) {
  const InferToolCall read = call("c1", "local_read_file", {{"path", "a"}});
  scriptAnswer(toolAnswer({read}));
  scriptAnswer(textAnswer("ok"));
  scriptCommits(2);
  auto step = execution(stepClaim(StepKind::chatTurn));

  EXPECT_EQ(runTurn(*step, /*withLocalTools=*/false), nullptr);

  const JSONValue off = JSONValue::Object{{"error", "Local folder access is not enabled on this Mac."}};
  EXPECT_EQ(inferences().at(1).toolResults, (std::vector<InferToolResult>{{"c1", read.tool, off}}));
  EXPECT_EQ(transport->count(kToolsRoute), 0u);
  // For a single call the label names the tool, with underscores turned into spaces.
  EXPECT_THAT(labels, ElementsAre("Thinking…", "Streaming reply…", "Running local read file…", "Synthesizing step 2…",
                                  "Streaming reply…"));
}

// Each of six steps asks for one web search. The sixth still runs its tool and then ends the turn
// with the limit message, and no seventh inference is made.
TEST_F(ChatTurnTest, SixModelStepsAtMost) {
  for (int i = 0; i < 6; ++i) {
    scriptAnswer(toolAnswer({call("c" + std::to_string(i), "web_search")}, i == 5 ? "Last words." : ""));
    scriptToolOutput(std::to_string(i));
  }
  scriptCommits(6);

  EXPECT_EQ(runTurn(), nullptr);

  const auto requests = inferences();
  ASSERT_EQ(requests.size(), 6u);
  const auto committed = commits();
  ASSERT_EQ(committed.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].stepIndex, i);
    // Results accumulate: step i sends the results of all i earlier calls.
    EXPECT_EQ(requests[i].toolResults.size(), static_cast<std::size_t>(i));
    EXPECT_EQ(committed[i].idempotencyKey, "run-1:step:" + std::to_string(i));
    // Each commit is fenced on the previous one's revision: 7, then 8 up to 12.
    EXPECT_EQ(committed[i].expectedWorkerRevision, i == 0 ? 7 : 7 + i);
    EXPECT_EQ(chatResult(committed[i]).disposition, i == 5 ? Disposition::final : Disposition::continue_);
  }
  EXPECT_EQ(chatResult(committed[5]).parts,
            (std::vector<Part>{toolPart(call("c5", "web_search"), 5.0), textPart("Last words."),
                               textPart("Reached the 6-step limit for one turn; stopping here.")}));
  EXPECT_THAT(labels,
              ElementsAre("Thinking…", "Streaming reply…", "Running web search…", "Synthesizing step 2…",
                          "Streaming reply…", "Running web search…", "Synthesizing step 3…", "Streaming reply…",
                          "Running web search…", "Synthesizing step 4…", "Streaming reply…", "Running web search…",
                          "Synthesizing step 5…", "Streaming reply…", "Running web search…", "Synthesizing step 6…",
                          "Streaming reply…", "Running web search…"));
}

// Resuming at index 3 runs steps 3, 4 and 5 only. The first inference carries no tool results,
// since earlier steps' results are not rebuilt.
TEST_F(ChatTurnTest, ResumesAtTheCheckpointsIndexWithoutEarlierResults) {
  for (int i = 3; i < 6; ++i) {
    scriptAnswer(toolAnswer({call("c" + std::to_string(i), "web_search")}));
    scriptToolOutput("null");
  }
  scriptCommits(3);

  EXPECT_EQ(runTurn({{InputRef::Kind::checkpoint, "stepidx_3", {}}}), nullptr);

  const auto requests = inferences();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].stepIndex, 3);
  EXPECT_THAT(requests[0].toolResults, IsEmpty());
  const auto committed = commits();
  ASSERT_EQ(committed.size(), 3u);
  EXPECT_EQ(committed[0].idempotencyKey, "run-1:step:3");
  EXPECT_EQ(committed[2].idempotencyKey, "run-1:step:5");
  EXPECT_EQ(chatResult(committed[2]).disposition, Disposition::final);
  EXPECT_EQ(chatResult(committed[2]).parts.back(), textPart("Reached the 6-step limit for one turn; stopping here."));
  // A resumed turn starts with the step label, here step 4 for index 3, rather than with
  // Thinking….
  EXPECT_EQ(labels.front(), "Synthesizing step 4…");
}

// An index of 6 or more leaves no step to run: the turn returns without any request, label or
// error.
TEST_F(ChatTurnTest, AResumeIndexBeyondTheLastStepEndsAtOnce) {
  EXPECT_EQ(runTurn({{InputRef::Kind::checkpoint, "stepidx_6", {}}}), nullptr);
  EXPECT_THAT(transport->requests(), IsEmpty());
  EXPECT_THAT(labels, IsEmpty());
}

// A refused name ends the turn at once. Calls listed before it run and calls after it do not, the
// model's text is replaced by the stopped message, and the single commit is final, with no further
// inference.
TEST_F(ChatTurnTest, ARefusedToolNameEndsTheTurnAfterTheCallsBeforeIt) {
  const std::string stopped =
      "Stopped: the server asked for tool \"Local_Read\", which this computer does not implement.";
  const InferToolCall read = call("c1", "local_read_file", {{"path", "a"}});
  struct Case {
    const char* name;
    std::vector<InferToolCall> calls;
    std::vector<std::string> localCalls;
    std::vector<Part> parts;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"after a valid call",
       {read, call("c2", "Local_Read"), call("c3", "local_list_files")},
       {"local_read_file"},
       {toolPart(read, JSONValue::Object{{"ran", "local_read_file"}}), textPart(stopped)},
       {"Thinking…", "Streaming reply…", "Running local read file…"}},
      {"first call", {call("c2", "Local_Read"), read}, {}, {textPart(stopped)}, {"Thinking…", "Streaming reply…"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transport = std::make_shared<FakeTransport>();
    start(session("a"));
    labels.clear();
    local.calls.clear();
    scriptAnswer(toolAnswer(c.calls, "Not committed."));
    scriptCommits(1);

    EXPECT_EQ(runTurn(), nullptr);

    EXPECT_EQ(local.calls, c.localCalls);
    const auto committed = commits();
    ASSERT_EQ(committed.size(), 1u);
    EXPECT_EQ(chatResult(committed[0]).parts, c.parts);
    EXPECT_EQ(chatResult(committed[0]).disposition, Disposition::final);
    // No running label appears when no call runs before the refusal.
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(inferences().size(), 1u);
  }
}

// Where a stop or handoff reaches the turn. Each ends the turn quietly with
// nothing committed; a handoff releases the lease exactly once.
TEST_F(ChatTurnTest, StopOrHandoffEndsTheTurnQuietly) {
  // Where the directive is set: before the run, during the streamed inference, during the token
  // refresh after a 401, inside the first local tool (noticing the stop or not), or during the
  // server tools request.
  enum class Where { stepStart, streaming, refreshing, localTools, localToolIgnoringStop, serverTools };
  struct Case {
    const char* name;
    Where where;
    HeartbeatDirective directive;
    std::size_t inferences;
    std::vector<std::string> localCalls;
    std::size_t toolRequests;
  };
  using D = HeartbeatDirective;
  const Case cases[] = {
      {"stop at the start", Where::stepStart, D::stop, 0, {}, 0},
      {"handoff at the start", Where::stepStart, D::handoff, 0, {}, 0},
      {"stop while streaming", Where::streaming, D::stop, 1, {}, 0},
      {"handoff while streaming", Where::streaming, D::handoff, 1, {}, 0},
      // The inference turned away for its token is not sent again after the refresh.
      {"stop while the token is refreshed", Where::refreshing, D::stop, 1, {}, 0},
      {"handoff while the token is refreshed", Where::refreshing, D::handoff, 1, {}, 0},
      // The remaining local call and the server call never start.
      {"stop during local tools", Where::localTools, D::stop, 1, {"local_read_file"}, 0},
      {"handoff during local tools", Where::localTools, D::handoff, 1, {"local_read_file"}, 0},
      {"stop while a local tool finishes anyway", Where::localToolIgnoringStop, D::stop, 1, {"local_read_file"}, 0},
      {"handoff during server tools", Where::serverTools, D::handoff, 1, {"local_read_file", "local_list_files"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transport = std::make_shared<FakeTransport>();
    start(session("a"));
    local.calls.clear();
    auto step = execution(stepClaim(StepKind::chatTurn));
    // The hooks below set the directive on this execution from inside transport or tool calls.
    StepExecution& running = *step;

    // Three calls: two local, then one for the server.
    FakeAnswer answer =
        eventStream("event: final\ndata: " +
                    json::write(encode(toolAnswer(
                        {call("c1", "local_read_file"), call("c2", "local_list_files"), call("c3", "web_search")}))) +
                    "\n\n");
    if (c.where == Where::streaming) {
      // The heartbeat's directive arrives while the answer streams; the transport notices the stop.
      answer.before = [&](const HTTPRequest&, std::stop_token stop) {
        running.setDirective(c.directive);
        // Setting the directive trips the stop token the transport received, so this request ends
        // in Cancelled.
        throwIfCancelled(stop);
      };
    }
    if (c.where == Where::refreshing) {
      // The first inference is turned away with 401, so a session refresh follows. The directive
      // lands during the refresh, and the answer scripted next on the infer route is never used.
      transport->script(kInferRoute, jsonAnswer(401, R"({"error":"unauthorized","message":"expired"})"));
      FakeAnswer refreshed = jsonAnswer(200, tokensJSON(session("b")));
      refreshed.before = [&](const HTTPRequest&, std::stop_token) { running.setDirective(c.directive); };
      transport->script("POST session/refresh", refreshed);
    }
    transport->script(kInferRoute, answer);
    FakeAnswer tool = jsonAnswer(200, R"({"output":1})");
    if (c.where == Where::serverTools) {
      tool.before = [&](const HTTPRequest&, std::stop_token stop) {
        running.setDirective(c.directive);
        throwIfCancelled(stop);
      };
    }
    transport->script(kToolsRoute, tool);
    // Answered only when a handoff releases the lease.
    transport->script(kReleaseRoute, jsonAnswer(204, ""));
    local.behaviour = [&](LocalToolName, const ToolInput&, std::stop_token stop) -> JSONValue {
      if (c.where == Where::localTools || c.where == Where::localToolIgnoringStop) {
        running.setDirective(c.directive);
        // A tool that notices the stop ends in Cancelled, never in an output.
        if (c.where == Where::localTools) throwIfCancelled(stop);
      }
      return JSONValue::Object{};
    };
    // Set before the run, so not even the first inference is sent.
    if (c.where == Where::stepStart) running.setDirective(c.directive);

    const std::exception_ptr error = runTurn(running);
    EXPECT_EQ(error, nullptr) << describe(error);

    // The counts show where the turn stopped; no row commits, and only a handoff makes one
    // release.
    EXPECT_EQ(transport->count(kInferRoute), c.inferences);
    EXPECT_EQ(local.calls, c.localCalls);
    EXPECT_EQ(transport->count(kToolsRoute), c.toolRequests);
    EXPECT_EQ(transport->count(kCommitRoute), 0u);
    EXPECT_EQ(transport->count(kReleaseRoute), c.directive == D::handoff ? 1u : 0u);
  }
}

// A directive that arrives as the last local call completes, unnoticed by the tool, is caught just
// before the commit. The turn then fails with StepError::stopped instead of ending quietly.
TEST_F(ChatTurnTest, StopOrHandoffBeforeTheCommitFailsWithStopped) {
  for (const HeartbeatDirective directive : {HeartbeatDirective::stop, HeartbeatDirective::handoff}) {
    SCOPED_TRACE(static_cast<int>(directive));
    transport = std::make_shared<FakeTransport>();
    start(session("a"));
    auto step = execution(stepClaim(StepKind::chatTurn));
    StepExecution& running = *step;
    scriptAnswer(toolAnswer({call("c1", "local_read_file")}));
    transport->script(kReleaseRoute, jsonAnswer(204, ""));
    // A second release answer is scripted so that a repeated release would succeed; the expected
    // count of one shows the lease is released only once.
    transport->script(kReleaseRoute, jsonAnswer(204, ""));
    // The one local call finishes its work as the directive arrives.
    local.behaviour = [&](LocalToolName, const ToolInput&, std::stop_token) -> JSONValue {
      running.setDirective(directive);
      return JSONValue::Object{};
    };

    const std::exception_ptr error = runTurn(running);

    ASSERT_NE(error, nullptr);
    try {
      std::rethrow_exception(error);
    } catch (const StepError& e) {
      EXPECT_EQ(e, StepError::stopped());
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    EXPECT_EQ(transport->count(kCommitRoute), 0u);
    EXPECT_EQ(transport->count(kReleaseRoute), directive == HeartbeatDirective::handoff ? 1u : 0u);
  }
}

// A release refused with 500 after a handoff still ends the turn without an error, and it is not
// sent again.
TEST_F(ChatTurnTest, AFailedReleaseIsIgnored) {
  auto step = execution(stepClaim(StepKind::chatTurn));
  step->setDirective(HeartbeatDirective::handoff);
  transport->script(kReleaseRoute, jsonAnswer(500, R"({"error":"invalid","message":"down"})"));

  EXPECT_EQ(runTurn(*step), nullptr);
  EXPECT_EQ(transport->count(kReleaseRoute), 1u);
}

TEST_F(ChatTurnTest, FailuresEndTheTurnWithoutACommit) {
  struct Case {
    const char* name;
    std::function<void()> script;
    std::string error;
  };
  // Errors are compared by their what() text. A draft answer is invalid for a chat turn, and
  // refusals from the infer and tools routes surface as API errors built from their status and
  // body.
  const Case cases[] = {
      {"draft answer",
       [&] { scriptAnswer({InferResponse::Draft{"T", "M", {}, "m-1"}}); },
       describe(std::make_exception_ptr(StepError::invalidResponse("infer returned a draft for task chat.turn")))},
      {"inference refused",
       [&] { transport->script(kInferRoute, jsonAnswer(500, R"({"error":"invalid","message":"boom"})")); },
       describe(std::make_exception_ptr(
           APIError::http(500, ErrorBody{ErrorBody::Kind::invalid, "boom", std::nullopt})))},
      {"single server tool refused",
       [&] {
         scriptAnswer(toolAnswer({call("c1", "web_search")}));
         transport->script(kToolsRoute, jsonAnswer(409, R"({"error":"fenced","message":"moved"})"));
       },
       describe(std::make_exception_ptr(APIError::conflict(ErrorBody{ErrorBody::Kind::fenced, "moved", std::nullopt})))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transport = std::make_shared<FakeTransport>();
    start(session("a"));
    c.script();
    EXPECT_EQ(describe(runTurn()), c.error);
    EXPECT_EQ(transport->count(kCommitRoute), 0u);
  }
}

// The stop token passed to run, unlike a directive, ends the turn by letting Cancelled escape,
// with neither a commit nor a release.
TEST_F(ChatTurnTest, TheRunnersOwnStopEndsTheTurnInCancelled) {
  std::stop_source runnerStop;
  // A bare text answer written directly as the final event's JSON.
  FakeAnswer answer = eventStream("event: final\ndata: {\"kind\":\"text\",\"text\":\"t\",\"model\":\"m\"}\n\n");
  answer.before = [&](const HTTPRequest&, std::stop_token stop) {
    runnerStop.request_stop();
    throwIfCancelled(stop);
  };
  transport->script(kInferRoute, answer);
  auto step = execution(stepClaim(StepKind::chatTurn));

  EXPECT_THROW(ChatTurnExecutor(local.runner()).run(*step, runnerStop.get_token()), Cancelled);
  EXPECT_EQ(transport->count(kCommitRoute), 0u);
  EXPECT_EQ(transport->count(kReleaseRoute), 0u);
}

}  // namespace
}  // namespace bv::test
