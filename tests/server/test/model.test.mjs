// Inference (whole and streamed), scripted streams, and server tools.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';

import { CLAIM, Client } from '../testkit/client.mjs';
import { startServer } from '../testkit/server.mjs';

let server;
let client;
let claim;
before(async () => {
  server = await startServer();
});
after(() => server.stop());
beforeEach(async () => {
  await server.reset();
  client = await Client.create(server);
  await client.pair();
  await server.control('POST', 'steps', { stepKind: 'chat.turn', runId: 'run_1' });
  claim = (await client.call('POST', 'runs/claim', { body: CLAIM })).json.claim;
});

function inferBody(extra = {}) {
  const { runId, workerId, attemptId, generation } = claim;
  return { runId, workerId, attemptId, generation, task: 'chat.turn', toolResults: [], stepIndex: 0, ...extra };
}

function text(answer) {
  return Buffer.concat(answer.chunks.map((c) => c.bytes)).toString('utf8');
}

describe('model inference', () => {
  test('answers whole without an event-stream Accept, from the queue first', async () => {
    const wrongTask = await client.call('POST', 'model/infer', { body: inferBody({ task: 'weekly_review.draft' }) });
    assert.equal(wrongTask.status, 422);
    await server.control('POST', 'steps', { stepKind: 'weekly_review.draft' });
    const draftClaim = (await client.call('POST', 'runs/claim', { body: CLAIM })).json.claim;
    const { runId, workerId, attemptId, generation } = draftClaim;
    const draft = await client.call('POST', 'model/infer', { body: inferBody({ runId, workerId, attemptId, generation, task: 'weekly_review.draft' }) });
    assert.equal(draft.status, 200, draft.text);
    assert.equal(draft.json.kind, 'draft');
    const queued = { kind: 'tool_calls', text: '', calls: [{ toolCallId: 'c1', tool: 'web.search', input: { q: 'x' } }], model: 'm' };
    await server.control('POST', 'infer', { answers: [queued] });
    assert.deepEqual((await client.call('POST', 'model/infer', { body: inferBody() })).json, queued);
    assert.equal((await client.call('POST', 'model/infer', { body: inferBody() })).json.kind, 'text');
  });

  test('streams deltas then the final answer', async () => {
    await server.control('POST', 'infer', { answers: [{ kind: 'text', text: 'Grüße aus dem Süden', model: 'm' }] });
    const answer = await client.stream('POST', 'model/infer', { body: inferBody() });
    assert.equal(answer.status, 200);
    assert.match(answer.headers['content-type'], /^text\/event-stream/);
    assert.equal(answer.error, undefined);
    const frames = text(answer).split('\n\n').filter(Boolean).map((frame) => {
      const [event, data] = frame.split('\n');
      return { event: event.slice('event: '.length), data: JSON.parse(data.slice('data: '.length)) };
    });
    assert.equal(frames.at(-1).event, 'final');
    assert.deepEqual(frames.at(-1).data, { kind: 'text', text: 'Grüße aus dem Süden', model: 'm' });
    const deltas = frames.slice(0, -1);
    assert.ok(deltas.length > 1);
    assert.ok(deltas.every((f) => f.event === 'delta'));
    assert.equal(deltas.map((f) => f.data.text).join(''), 'Grüße aus dem Süden');
  });

  test('refuses an attempt that is not current', async () => {
    const stale = await client.call('POST', 'model/infer', { body: inferBody({ generation: claim.generation + 1 }) });
    assert.equal(stale.status, 409);
    assert.equal(stale.json.error, 'stale_attempt');
    await server.control('POST', 'workers/fence', { runId: claim.runId, workerId: claim.workerId });
    const fenced = await client.call('POST', 'model/infer', { body: inferBody() });
    assert.equal(fenced.status, 409);
    assert.equal(fenced.json.error, 'fenced');
  });
});

describe('scripted streams', () => {
  test('chunks arrive as scripted, split UTF-8 and CRLF included, after their delays', async () => {
    const euro = Buffer.from('data: {"text":"€"}\r\n\r\n', 'utf8');
    const cutAt = euro.indexOf(0xe2) + 1;
    await server.control('POST', 'stream', {
      chunks: [
        { bytes: 'event: delta\r\n' },
        { base64: euro.subarray(0, cutAt).toString('base64'), delayMs: 60 },
        { base64: euro.subarray(cutAt).toString('base64'), delayMs: 60 },
        { bytes: 'event: final\ndata: {"kind":"text","text":"€","model":"m"}\n\nevent: error\ndata: {"error":"fenced","message":"late"}\n\n' },
      ],
    });
    const answer = await client.stream('POST', 'model/infer', { body: inferBody() });
    assert.equal(answer.error, undefined);
    assert.equal(answer.chunks.length, 4);
    assert.deepEqual(answer.chunks[1].bytes, euro.subarray(0, cutAt));
    assert.ok(answer.chunks[2].at - answer.chunks[1].at >= 50, `${answer.chunks[2].at - answer.chunks[1].at} ms apart`);
    assert.match(text(answer), /^event: delta\r\ndata: \{"text":"€"\}\r\n\r\nevent: final\n.*event: error\n/s);
  });

  test('a cut stream ends in an error; repeated comments keep a stream alive', async () => {
    await server.control('POST', 'stream', { chunks: [{ bytes: 'event: delta\ndata: {"text":"a"}\n\n' }], cut: true });
    const cut = await client.stream('POST', 'model/infer', { body: inferBody() });
    assert.equal(cut.status, 200);
    assert.ok(cut.error, 'the cut is noticed');
    assert.equal(text(cut), 'event: delta\ndata: {"text":"a"}\n\n');

    await server.control('POST', 'stream', { chunks: [{ bytes: ': keep-alive\n', delayMs: 20, repeat: 10 }, { bytes: 'event: final\ndata: {}\n\n' }] });
    const slow = await client.stream('POST', 'model/infer', { body: inferBody() });
    assert.equal(text(slow), `${': keep-alive\n'.repeat(10)}event: final\ndata: {}\n\n`);
    assert.ok(slow.chunks.at(-1).at >= 180);
  });

  test('a scripted status and content type replace the defaults; the proof is still checked', async () => {
    await server.control('POST', 'stream', { status: 503, headers: { 'content-type': 'text/html' }, chunks: [{ bytes: '<html>down</html>' }] });
    const refused = await client.stream('POST', 'model/infer', { body: inferBody(), headers: { authorization: 'DPoP other' } });
    assert.equal(refused.status, 401);
    const answer = await client.stream('POST', 'model/infer', { body: inferBody() });
    assert.equal(answer.status, 503);
    assert.equal(answer.headers['content-type'], 'text/html');
    assert.equal(text(answer), '<html>down</html>');
  });
});

describe('server tools', () => {
  test('one call and a batch echo their calls unless an output is scripted', async () => {
    const { runId, attemptId, generation } = claim;
    const one = await client.call('POST', 'tools', { body: { runId, attemptId, generation, toolCallId: 't1', tool: 'notes.find', input: { q: 'x' } } });
    assert.equal(one.status, 200, one.text);
    assert.deepEqual(one.json, { output: { tool: 'notes.find', input: { q: 'x' } } });

    await server.control('POST', 'tool-outputs', { outputs: { 'web.search': { hits: [] } } });
    const calls = [
      { toolCallId: 'a', tool: 'web.search', input: {} },
      { toolCallId: 'b', tool: 'notes.find', input: { n: 1 } },
    ];
    const batch = await client.call('POST', 'tools', { body: { runId, attemptId, generation, calls } });
    assert.deepEqual(batch.json, { results: [{ toolCallId: 'a', output: { hits: [] } }, { toolCallId: 'b', output: { tool: 'notes.find', input: { n: 1 } } }] });

    const badInput = await client.call('POST', 'tools', { body: { runId, attemptId, generation, toolCallId: 't', tool: 'x', input: [] } });
    assert.equal(badInput.status, 422);
    const stale = await client.call('POST', 'tools', { body: { runId, attemptId: 'att_0', generation, calls } });
    assert.equal(stale.status, 409);
  });
});
