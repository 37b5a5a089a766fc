// Claims, heartbeats, releases, fenced and idempotent commits, receipts and
// run snapshots.
import assert from 'node:assert/strict';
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

async function claimStep(step = { stepKind: 'chat.turn', runId: 'run_1' }) {
  await server.control('POST', 'steps', step);
  const answer = await client.call('POST', 'runs/claim', { body: CLAIM });
  assert.equal(answer.json.result, 'claimed', answer.text);
  return answer.json.claim;
}

function workerPath(claim, rest) {
  return `runs/${encodeURIComponent(claim.runId)}/workers/${encodeURIComponent(claim.workerId)}/${rest}`;
}

function chatResult(disposition = 'continue', stepIndex = 0) {
  return {
    stepKind: 'chat.turn',
    stepVersion: 1,
    conversationId: 'conv',
    turnId: 'run_1',
    stepIndex,
    parts: [{ type: 'text', text: 'hi' }, { type: 'tool', toolCallId: 'c', tool: 'x', input: {}, output: null }],
    disposition,
  };
}

function commitBody(claim, extra = {}) {
  return {
    attemptId: claim.attemptId,
    generation: claim.generation,
    expectedWorkerRevision: claim.workerRevision,
    idempotencyKey: `${claim.runId}:step:0`,
    result: chatResult(),
    ...extra,
  };
}

function commit(claim, body) {
  return client.call('POST', workerPath(claim, `steps/${claim.stepId}/commit`), { body });
}

describe('claim', () => {
  test('idle without work, claimed for an offered kind, upgrade_required for an old protocol', async () => {
    const idle = await client.call('POST', 'runs/claim', { body: CLAIM });
    assert.deepEqual(idle.json, { result: 'idle', retryAfterSeconds: 30, serverPaused: false });

    await server.control('POST', 'steps', { stepKind: 'weekly_review.feedback', runId: 'run_f' });
    assert.equal((await client.call('POST', 'runs/claim', { body: CLAIM })).json.result, 'idle');

    const inputRefs = [{ kind: 'conversation', id: 'conv_1' }, { kind: 'checkpoint', id: 'stepidx_2', hash: 'h' }];
    await server.control('POST', 'steps', { stepKind: 'chat.turn', runId: 'run 1', workerId: 'w1', stepId: 's1', workerRevision: 4, inputRefs });
    const claimed = await client.call('POST', 'runs/claim', { body: CLAIM });
    assert.equal(claimed.json.result, 'claimed');
    assert.equal(claimed.json.serverPaused, false);
    const { attemptId, leaseExpiresAt, ...rest } = claimed.json.claim;
    assert.ok(attemptId && Date.parse(leaseExpiresAt) > Date.now());
    assert.deepEqual(rest, { runId: 'run 1', workerId: 'w1', stepId: 's1', generation: 1, workerRevision: 4, stepKind: 'chat.turn', stepVersion: 1, inputRefs });

    const old = await client.call('POST', 'runs/claim', { body: { ...CLAIM, protocolVersion: 0 } });
    assert.deepEqual(old.json, { result: 'upgrade_required', minProtocolVersion: 1, serverPaused: false });
  });

  test('a paused server hands out no work and says so', async () => {
    await server.control('POST', 'config', { serverPaused: true, idleRetryAfterSeconds: 5 });
    await server.control('POST', 'steps', { stepKind: 'chat.turn' });
    assert.deepEqual((await client.call('POST', 'runs/claim', { body: CLAIM })).json, { result: 'idle', retryAfterSeconds: 5, serverPaused: true });
  });

  test('checks the claim body', async () => {
    const cases = [
      [{ ...CLAIM, supportedSteps: [{ stepKind: 'Chat.Turn', stepVersion: 1 }] }, /supportedSteps\[0\]\.stepKind/],
      [{ ...CLAIM, power: null }, /power: is null/],
      [{ ...CLAIM, power: { onAc: true, batteryPercent: null, lowPowerMode: false, thermal: 'hot', keepAwake: 'off' } }, /thermal/],
      [{ ...CLAIM, protocolVersion: 1.5 }, /protocolVersion/],
    ];
    for (const [body, message] of cases) {
      const answer = await client.call('POST', 'runs/claim', { body });
      assert.equal(answer.status, 422, answer.text);
      assert.match(answer.json.message, message);
    }
    const withPower = { ...CLAIM, power: { onAc: false, batteryPercent: 80, lowPowerMode: false, thermal: 'fair', keepAwake: 'while_charging' } };
    assert.equal((await client.call('POST', 'runs/claim', { body: withPower })).status, 200);
  });
});

describe('heartbeat and release', () => {
  test('heartbeats renew the lease and carry the scripted directive', async () => {
    const claim = await claimStep();
    const body = { attemptId: claim.attemptId, generation: claim.generation };
    const first = await client.call('POST', workerPath(claim, 'heartbeat'), { body });
    assert.equal(first.status, 200, first.text);
    assert.equal(first.json.directive, 'continue');
    await server.control('POST', 'workers/directive', { runId: claim.runId, workerId: claim.workerId, directive: 'handoff' });
    assert.equal((await client.call('POST', workerPath(claim, 'heartbeat'), { body })).json.directive, 'handoff');
  });

  test('a lease that ran out, another generation, a released or a fenced attempt is refused', async () => {
    const claim = await claimStep();
    const body = { attemptId: claim.attemptId, generation: claim.generation };
    const wrongGeneration = await client.call('POST', workerPath(claim, 'heartbeat'), { body: { ...body, generation: 2 } });
    assert.equal(wrongGeneration.json.error, 'stale_attempt');
    const unknownWorker = await client.call('POST', `runs/run_1/workers/nobody/heartbeat`, { body });
    assert.equal(unknownWorker.status, 404);

    assert.equal((await client.call('POST', workerPath(claim, 'release'), { body })).status, 204);
    const released = await client.call('POST', workerPath(claim, 'heartbeat'), { body });
    assert.equal(released.status, 409);
    assert.equal(released.json.error, 'stale_attempt');
    // Released work is not handed out again until requeued.
    assert.equal((await client.call('POST', 'runs/claim', { body: CLAIM })).json.result, 'idle');
    await server.control('POST', 'workers/requeue', { runId: claim.runId, workerId: claim.workerId });
    const again = (await client.call('POST', 'runs/claim', { body: CLAIM })).json.claim;
    assert.equal(again.generation, claim.generation + 1);
    const superseded = await client.call('POST', workerPath(claim, 'heartbeat'), { body });
    assert.equal(superseded.json.error, 'fenced');

    await server.control('POST', 'config', { leaseSeconds: 0 });
    await server.control('POST', 'workers/requeue', { runId: claim.runId, workerId: claim.workerId });
    const short = (await client.call('POST', 'runs/claim', { body: CLAIM })).json.claim;
    const expired = await client.call('POST', workerPath(short, 'heartbeat'), { body: { attemptId: short.attemptId, generation: short.generation } });
    assert.equal(expired.json.error, 'stale_attempt');
    assert.match(expired.json.message, /lease/);
  });

  test('a step whose lease ran out is offered again; one whose lease holds is not', async () => {
    // The claim answer is lost: the runner never heartbeats this attempt.
    const lost = await claimStep();
    assert.equal((await client.call('POST', 'runs/claim', { body: CLAIM })).json.result, 'idle');

    await server.control('POST', 'config', { leaseSeconds: 0 });
    await server.control('POST', 'steps', { stepKind: 'chat.turn', runId: 'run_2' });
    const short = (await client.call('POST', 'runs/claim', { body: CLAIM })).json.claim;
    assert.equal(short.runId, 'run_2');
    await server.control('POST', 'config', { leaseSeconds: 60 });
    const again = await client.call('POST', 'runs/claim', { body: CLAIM });
    assert.equal(again.json.result, 'claimed', again.text);
    assert.equal(again.json.claim.runId, 'run_2');
    assert.equal(again.json.claim.generation, short.generation + 1);
    // The attempt that was let go is fenced by the new one.
    const old = await client.call('POST', workerPath(short, 'heartbeat'), { body: { attemptId: short.attemptId, generation: short.generation } });
    assert.equal(old.json.error, 'fenced');
    // The first step's lease still holds: it stays with its attempt.
    assert.equal((await client.call('POST', 'runs/claim', { body: CLAIM })).json.result, 'idle');
    const held = await client.call('POST', workerPath(lost, 'heartbeat'), { body: { attemptId: lost.attemptId, generation: lost.generation } });
    assert.equal(held.status, 200, held.text);
  });

  test('another device cannot act on the attempt', async () => {
    const claim = await claimStep();
    const other = await Client.create(server);
    await other.pair();
    const answer = await other.call('POST', workerPath(claim, 'heartbeat'), { body: { attemptId: claim.attemptId, generation: claim.generation } });
    assert.equal(answer.json.error, 'stale_attempt');
    assert.match(answer.json.message, /another device/);
  });
});

describe('commit', () => {
  test('commits, replays the same key and refuses the key for another result', async () => {
    const claim = await claimStep();
    const first = await commit(claim, commitBody(claim));
    assert.equal(first.status, 200, first.text);
    assert.equal(first.json.disposition, 'committed');
    assert.equal(first.json.workerRevision, claim.workerRevision + 1);
    assert.equal(first.json.checkpointVersion, 1);
    assert.equal(first.json.runEventCursor, 1);

    const replay = await commit(claim, commitBody(claim));
    assert.deepEqual(replay.json, { ...first.json, disposition: 'replayed' });
    const clash = await commit(claim, commitBody(claim, { result: chatResult('final') }));
    assert.equal(clash.status, 409);
    assert.equal(clash.json.error, 'idempotency_conflict');

    const receipt = await client.call('GET', `runs/run_1/receipts/${encodeURIComponent('run_1:step:0')}`);
    assert.deepEqual(receipt.json, first.json);
    assert.equal((await client.call('GET', 'runs/run_1/receipts/other')).status, 404);
    assert.equal((await client.call('GET', 'runs/nope/receipts/other')).status, 404);
  });

  test('a scripted answer that landed runs the commit first: its receipt is there', async () => {
    const claim = await claimStep();
    const route = 'POST /api/internal/desktop/v1/runs/run_1/workers/*/steps/*/commit';
    await server.control('POST', 'script', { route, responses: [{ landed: true, status: 503, body: { error: 'disabled', message: 'gateway' } }] });
    const lost = await commit(claim, commitBody(claim));
    assert.equal(lost.status, 503);
    const receipt = await client.call('GET', `runs/run_1/receipts/${encodeURIComponent('run_1:step:0')}`);
    assert.equal(receipt.status, 200, receipt.text);
    assert.equal(receipt.json.workerRevision, claim.workerRevision + 1);
    await assert.rejects(server.control('POST', 'script', { route, responses: [{ landed: 'yes' }] }), /landed must be a boolean/);
  });

  test('fences on the worker revision and ends the step with a final commit', async () => {
    const claim = await claimStep();
    const stale = await commit(claim, commitBody(claim, { expectedWorkerRevision: claim.workerRevision + 1 }));
    assert.equal(stale.status, 409);
    assert.equal(stale.json.error, 'stale_revision');

    const first = await commit(claim, commitBody(claim));
    const behind = await commit(claim, commitBody(claim, { idempotencyKey: 'run_1:step:1', result: chatResult('continue', 1) }));
    assert.equal(behind.json.error, 'stale_revision');
    const last = await commit(claim, commitBody(claim, { idempotencyKey: 'run_1:step:1', expectedWorkerRevision: first.json.workerRevision, result: chatResult('final', 1) }));
    assert.equal(last.json.disposition, 'committed');
    const afterEnd = await commit(claim, commitBody(claim, { idempotencyKey: 'run_1:step:2', expectedWorkerRevision: last.json.workerRevision, result: chatResult('final', 2) }));
    assert.equal(afterEnd.json.error, 'stale_attempt');
  });

  test('checks the result against the step', async () => {
    const claim = await claimStep();
    const cases = [
      [{ stepKind: 'weekly_review.draft', stepVersion: 1, title: 't', markdown: 'm', citations: [], missing: [] }, /for a chat.turn step/],
      [{ ...chatResult(), parts: [{ type: 'image' }] }, /parts\[0\]\.type/],
      [{ ...chatResult(), parts: [{ type: 'tool', toolCallId: 'c', tool: 'x', input: [], output: 1 }] }, /parts\[0\]\.input/],
      [{ ...chatResult(), disposition: 'done' }, /disposition/],
    ];
    for (const [result, message] of cases) {
      const answer = await commit(claim, commitBody(claim, { result }));
      assert.equal(answer.status, 422, answer.text);
      assert.match(answer.json.message, message);
    }
    const wrongStep = await client.call('POST', workerPath(claim, 'steps/other/commit'), { body: commitBody(claim) });
    assert.equal(wrongStep.status, 404);
  });
});

describe('snapshot', () => {
  test('shows the run and its workers; unknown runs are 404', async () => {
    await server.control('POST', 'runs', { id: 'run_1', title: 'Weekly review', deadlineAt: '2030-01-01T00:00:00Z' });
    const claim = await claimStep();
    await commit(claim, commitBody(claim));
    const snapshot = await client.call('GET', 'runs/run_1/snapshot');
    assert.equal(snapshot.status, 200, snapshot.text);
    assert.equal(snapshot.json.protocolVersion, 1);
    assert.equal(snapshot.json.run.title, 'Weekly review');
    assert.equal(snapshot.json.run.deadlineAt, '2030-01-01T00:00:00Z');
    assert.equal(snapshot.json.run.status, 'running');
    assert.deepEqual(snapshot.json.continuation, { available: true, stillNeedsMac: [] });
    assert.equal(snapshot.json.cursor, 1);
    const [worker] = snapshot.json.workers;
    assert.equal(worker.status, 'claimed');
    assert.equal(worker.runner, 'mac');
    assert.equal(worker.revision, 2);
    assert.ok(worker.receiptId);
    assert.equal((await client.call('GET', 'runs/none/snapshot')).status, 404);
  });
});
