// Input requests, capture grants and the metrics step they unlock, the
// executor relay, chat placement and the control interface's own checks.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { after, before, beforeEach, describe, test } from 'node:test';

import { CLAIM, Client } from '../testkit/client.mjs';
import { startServer } from '../testkit/server.mjs';

let server;
let client;
before(async () => {
  server = await startServer();
});
after(() => server.stop());
beforeEach(async () => {
  await server.reset();
  client = await Client.create(server);
  await client.pair();
});

const ITEM = { runId: 'run_m', inputRequestId: 'ir_1', runTitle: 'Weekly review', workspaceName: 'Acme', purpose: 'weekly_review.metrics' };
const HASH = `sha256:${createHash('sha256').update('metrics').digest('hex')}`;

function grantRequest(extra = {}) {
  return {
    runId: ITEM.runId,
    inputRequestId: ITEM.inputRequestId,
    adapter: { id: 'stripe', version: 2 },
    kind: 'mac_file',
    sourceLabel: 'report.pdf',
    contentHash: HASH,
    destinations: ['local_processing', 'workspace'],
    purpose: 'weekly_review.metrics',
    ...extra,
  };
}

function metricsResult(grant, extra = {}) {
  return {
    stepKind: 'weekly_review.metrics',
    stepVersion: 1,
    captureGrantId: grant.captureGrantId,
    captureProof: grant.captureProof,
    contentHash: HASH,
    normalizedMetrics: [{ key: 'mrr', label: 'MRR', value: 12.5, unit: 'usd', observedAt: '2024-01-01' }],
    source: { kind: 'mac_file', sourceLabel: 'report.pdf', adapterId: 'stripe', adapterVersion: 2, capturedAt: '2024-01-01T00:00:00Z' },
    ...extra,
  };
}

describe('capture grants', () => {
  test('an open input request gets a grant whose metrics step a capture claim receives', async () => {
    assert.deepEqual((await client.call('GET', 'input-requests')).json, { requests: [] });
    await server.control('POST', 'input-requests', { requests: [ITEM] });
    assert.deepEqual((await client.call('GET', 'input-requests')).json, { requests: [ITEM] });

    const answer = await client.call('POST', 'captures', { body: grantRequest() });
    assert.equal(answer.status, 200, answer.text);
    const grant = answer.json;
    assert.deepEqual(Object.keys(grant).sort(), ['captureGrantId', 'captureProof', 'expiresAt']);

    // The plain claim loop does not receive a capture's step.
    assert.equal((await client.call('POST', 'runs/claim', { body: CLAIM })).json.result, 'idle');
    const capture = { runId: ITEM.runId, inputRequestId: ITEM.inputRequestId, captureGrantId: grant.captureGrantId };
    const claimed = (await client.call('POST', 'runs/claim', { body: { ...CLAIM, capture } })).json;
    assert.equal(claimed.result, 'claimed');
    const claim = claimed.claim;
    assert.equal(claim.stepKind, 'weekly_review.metrics');
    assert.deepEqual(claim.inputRefs, [{ kind: 'capture_grant', id: grant.captureGrantId }]);

    const path = `runs/${claim.runId}/workers/${claim.workerId}/steps/${claim.stepId}/commit`;
    const base = { attemptId: claim.attemptId, generation: claim.generation, expectedWorkerRevision: claim.workerRevision, idempotencyKey: `run_m:metrics:${claim.stepId}` };
    const tampered = [
      [metricsResult(grant, { captureProof: 'forged' }), /captureProof/],
      [metricsResult(grant, { contentHash: `sha256:${'0'.repeat(64)}` }), /contentHash/],
      [metricsResult(grant, { normalizedMetrics: [{ key: 'k', label: 'l', value: 1, unit: 'eur', observedAt: 'x' }] }), /unit/],
    ];
    for (const [result, message] of tampered) {
      const refused = await client.call('POST', path, { body: { ...base, result } });
      assert.equal(refused.status, 422, refused.text);
      assert.match(refused.json.message, message);
    }
    const committed = await client.call('POST', path, { body: { ...base, result: metricsResult(grant) } });
    assert.equal(committed.json.disposition, 'committed', committed.text);
  });

  test('refuses unknown requests, mixed source fields and bad hashes; an expired grant claims "expired"', async () => {
    const unknown = await client.call('POST', 'captures', { body: grantRequest() });
    assert.equal(unknown.status, 404);
    await server.control('POST', 'input-requests', { requests: [ITEM] });
    const cases = [
      [grantRequest({ origin: 'https://x' }), /local capture/],
      [grantRequest({ kind: undefined, sourceLabel: undefined, origin: 'https://x', path: '/' }), /browser-tab/],
      [grantRequest({ contentHash: 'sha256:ABC' }), /contentHash/],
      [grantRequest({ destinations: ['cloud'] }), /destinations\[0\]/],
      [grantRequest({ purpose: 'weekly_review.draft' }), /purpose/],
    ];
    for (const [body, message] of cases) {
      const refused = await client.call('POST', 'captures', { body: JSON.parse(JSON.stringify(body)) });
      assert.equal(refused.status, 422, refused.text);
      assert.match(refused.json.message, message);
    }
    const tab = grantRequest({ kind: undefined, sourceLabel: undefined, origin: 'https://x', path: '/', documentBinding: HASH });
    assert.equal((await client.call('POST', 'captures', { body: JSON.parse(JSON.stringify(tab)) })).status, 200);

    await server.control('POST', 'config', { captureGrantTtlSeconds: 0 });
    const grant = (await client.call('POST', 'captures', { body: grantRequest() })).json;
    const capture = { runId: ITEM.runId, inputRequestId: ITEM.inputRequestId, captureGrantId: grant.captureGrantId };
    assert.deepEqual((await client.call('POST', 'runs/claim', { body: { ...CLAIM, capture } })).json, { result: 'expired', reason: 'capture_expired', serverPaused: false });
    const foreign = await client.call('POST', 'runs/claim', { body: { ...CLAIM, capture: { ...capture, inputRequestId: 'ir_2' } } });
    assert.equal(foreign.status, 422);
  });
});

describe('executor relay', () => {
  test('registers, hands over queued frames once and completes them once', async () => {
    const registered = await client.call('POST', 'executor/relay', { body: { type: 'register', url: 'http://127.0.0.1:9/mcp', label: 'Executor on this Mac' } });
    assert.equal(registered.status, 200, registered.text);
    assert.equal(registered.json.deviceId, client.tokens.deviceId);
    assert.equal(registered.json.status, 'connected');

    assert.deepEqual((await client.call('GET', 'executor/relay')).json, { frames: [], retryAfterSeconds: 1 });
    const { ids } = await server.control('POST', 'relay/frames', { frames: [{ tool: 'fs.read', args: { path: 'a' } }] });
    const polled = (await client.call('GET', 'executor/relay')).json;
    assert.equal(polled.frames.length, 1);
    assert.deepEqual({ ...polled.frames[0], expiresAt: undefined }, { id: ids[0], tool: 'fs.read', args: { path: 'a' }, expiresAt: undefined });
    assert.deepEqual((await client.call('GET', 'executor/relay')).json.frames, []);

    const complete = { type: 'complete', frameId: ids[0], text: 'done', isError: false };
    assert.deepEqual((await client.call('POST', 'executor/relay', { body: complete })).json, { ok: true });
    assert.deepEqual((await client.call('POST', 'executor/relay', { body: complete })).json, { ok: false });
    const malformed = await client.call('POST', 'executor/relay', { body: { type: 'complete', frameId: 'x', text: null, isError: true } });
    assert.equal(malformed.status, 422);
    const state = await server.control('GET', 'state');
    assert.equal(state.relay.completions.length, 2);
  });
});

describe('chat placement', () => {
  test('reads the default and applies an override', async () => {
    const current = await client.call('GET', 'conversations/c1/placement');
    assert.deepEqual(current.json, { conversationId: 'c1', override: 'inherit', workspaceDefault: 'mac_preferred', effective: 'mac', version: 1 });
    const applied = await client.call('POST', 'conversations/c1/placement', { body: { override: 'cloud_only' } });
    assert.equal(applied.json.result, 'applied');
    assert.equal(applied.json.state.effective, 'cloud');
    assert.equal(applied.json.state.version, 2);
  });
});

describe('control interface', () => {
  test('refuses malformed scripts with 400', async () => {
    const cases = [
      ['config', { leaseSeconds: -1 }],
      ['config', { serverPaused: 'yes' }],
      ['pairing', { code: 'c' }],
      ['steps', { stepKind: 'chat' }],
      ['stream', { chunks: [{ bytes: 'a', base64: 'YQ==' }] }],
      ['stream', { route: 'POST /x?y', chunks: [] }],
      ['workers/directive', { runId: 'r', workerId: 'w', directive: 'pause' }],
    ];
    for (const [path, body] of cases) {
      await assert.rejects(server.control('POST', path, body), /: 400 /, path);
    }
  });

  test('an unrouted desktop API path answers an error body', async () => {
    const answer = await client.call('GET', 'nothing/here');
    assert.equal(answer.status, 404);
    assert.equal(answer.json.error, 'not_found');
  });
});
