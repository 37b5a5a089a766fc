// Model inference (whole or streamed) and server tools. Both act for a
// claimed step, so both check that the attempt they name is current.
// Answers come from the test's queue (control "infer", "tool-outputs"),
// else a default: a short text for a chat turn, a draft for a weekly review,
// and tool outputs that echo the call.

import { body, invalid, operation } from '../lib/api.mjs';
import { currentAttempt } from '../lib/attempts.mjs';
import { json } from '../lib/http.mjs';
import { BatchToolRequest, InferRequest, ToolRequest } from '../lib/records.mjs';
import { answerStream } from '../lib/sse.mjs';

export const DEFAULT_MODEL = 'reference-model';

function defaultAnswer(request) {
  if (request.task === 'weekly_review.draft') {
    return { kind: 'draft', title: 'Weekly review', markdown: '# Weekly review\n\nNothing stood out this week.', citations: [], model: DEFAULT_MODEL };
  }
  return { kind: 'text', text: 'Hello from the reference server.', model: DEFAULT_MODEL };
}

function infer(ctx, caller) {
  const { state } = ctx;
  const request = body(ctx, InferRequest);
  const { worker } = currentAttempt(state, caller, request);
  if (request.task !== worker.stepKind) throw invalid(`body.task: ${request.task} for a ${worker.stepKind} step`);
  const answer = state.inferAnswers.shift() ?? defaultAnswer(request);
  const accept = ctx.headers.accept ?? '';
  if (/text\/event-stream/i.test(accept)) return answerStream(answer);
  return json(200, answer);
}

function toolOutput(state, call) {
  return state.toolOutputs.has(call.tool) ? state.toolOutputs.get(call.tool) : { tool: call.tool, input: call.input };
}

function tools(ctx, caller) {
  const { state } = ctx;
  let parsed;
  try {
    parsed = JSON.parse(ctx.bodyText);
  } catch {
    parsed = undefined;
  }
  const batch = typeof parsed === 'object' && parsed !== null && 'calls' in parsed;
  const request = body(ctx, batch ? BatchToolRequest : ToolRequest);
  currentAttempt(state, caller, { runId: request.runId, attemptId: request.attemptId, generation: request.generation });
  if (!batch) return json(200, { output: toolOutput(state, request) });
  const ids = new Set(request.calls.map((call) => call.toolCallId));
  if (ids.size !== request.calls.length) throw invalid('body.calls: two calls share a toolCallId');
  return json(200, { results: request.calls.map((call) => ({ toolCallId: call.toolCallId, output: toolOutput(state, call) })) });
}

export function register(router) {
  operation(router, 'POST', 'model/infer', infer);
  operation(router, 'POST', 'tools', tools);
}
