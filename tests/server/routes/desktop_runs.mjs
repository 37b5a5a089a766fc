// The work-step lease: claim, heartbeat, release, commit under fencing with
// idempotency keys, receipts, and the run snapshot. Steps to claim are
// queued through the control interface (or by a capture grant).

import { isDeepStrictEqual } from 'node:util';

import { body, conflict, invalid, noBody, notFound, operation } from '../lib/api.mjs';
import { currentAttempt, findRun } from '../lib/attempts.mjs';
import { json } from '../lib/http.mjs';
import { AttemptRequest, ClaimRequest, CommitRequest, StepResultPayloads } from '../lib/records.mjs';
import { check, Invalid } from '../lib/validate.mjs';

function claimDescriptor(run, worker) {
  const { attemptId, generation, leaseExpiresAt } = worker.attempt;
  return {
    runId: run.id,
    workerId: worker.id,
    stepId: worker.stepId,
    attemptId,
    generation,
    leaseExpiresAt,
    workerRevision: worker.revision,
    stepKind: worker.stepKind,
    stepVersion: worker.stepVersion,
    inputRefs: worker.inputRefs,
  };
}

function claimCaptureStep(state, request) {
  const { capture } = request;
  const grant = state.captureGrants.get(capture.captureGrantId);
  if (!grant || grant.runId !== capture.runId || grant.inputRequestId !== capture.inputRequestId) {
    throw invalid(`no capture grant ${capture.captureGrantId} for run ${capture.runId} and input request ${capture.inputRequestId}`);
  }
  if (Date.parse(grant.expiresAt) <= Date.now()) return { expired: true };
  return { found: state.nextClaimable(request.supportedSteps, grant.captureGrantId) };
}

function claim(ctx, caller) {
  const { state } = ctx;
  const request = body(ctx, ClaimRequest);
  const serverPaused = state.config.serverPaused;
  if (request.protocolVersion < state.config.minProtocolVersion) {
    return json(200, { result: 'upgrade_required', minProtocolVersion: state.config.minProtocolVersion, serverPaused });
  }
  let found = null;
  if (request.capture) {
    const outcome = claimCaptureStep(state, request);
    if (outcome.expired) return json(200, { result: 'expired', reason: 'capture_expired', serverPaused });
    found = outcome.found;
  } else if (!serverPaused) {
    found = state.nextClaimable(request.supportedSteps, undefined);
  }
  if (!found) return json(200, { result: 'idle', retryAfterSeconds: state.config.idleRetryAfterSeconds, serverPaused });
  const { run, worker } = found;
  state.startAttempt(worker, caller.device.deviceId);
  run.status = 'running';
  return json(200, { result: 'claimed', claim: claimDescriptor(run, worker), serverPaused });
}

function attemptOf(ctx, caller, request) {
  return currentAttempt(ctx.state, caller, {
    runId: ctx.params.runId,
    workerId: ctx.params.workerId,
    attemptId: request.attemptId,
    generation: request.generation,
  });
}

function heartbeat(ctx, caller) {
  const { worker } = attemptOf(ctx, caller, body(ctx, AttemptRequest));
  return json(200, { leaseExpiresAt: ctx.state.renewLease(worker), directive: worker.directive });
}

// A released step waits for the server's next decision ("pending"); a test
// queues it again through the control interface when it needs to.
function release(ctx, caller) {
  const { worker } = attemptOf(ctx, caller, body(ctx, AttemptRequest));
  ctx.state.endAttempt(worker, 'pending');
  return { status: 204 };
}

function checkResult(state, worker, result) {
  if (result.stepKind !== worker.stepKind) {
    throw invalid(`body.result.stepKind: ${result.stepKind} for a ${worker.stepKind} step`);
  }
  try {
    check(result, StepResultPayloads[result.stepKind], 'body.result');
  } catch (error) {
    if (error instanceof Invalid) throw invalid(error.message);
    throw error;
  }
  if (result.stepKind === 'weekly_review.metrics') {
    const grant = state.captureGrants.get(result.captureGrantId);
    if (!grant || grant.captureGrantId !== worker.captureGrantId) throw invalid(`capture grant ${result.captureGrantId} is not this step's grant`);
    if (grant.captureProof !== result.captureProof) throw invalid('captureProof is not the grant\'s proof');
    if (grant.contentHash !== result.contentHash) throw invalid(`contentHash ${result.contentHash} is not the granted ${grant.contentHash}`);
  }
}

function stepIsDone(result) {
  return result.stepKind !== 'chat.turn' || result.disposition !== 'continue';
}

function commit(ctx, caller) {
  const { state } = ctx;
  const { runId, workerId, stepId } = ctx.params;
  const request = body(ctx, CommitRequest);
  const run = findRun(state, runId);
  const receiptKey = `${runId} ${request.idempotencyKey}`;
  const earlier = state.receipts.get(receiptKey);
  if (earlier) {
    const same = earlier.workerId === workerId && earlier.stepId === stepId && isDeepStrictEqual(earlier.result, request.result);
    if (!same) throw conflict('idempotency_conflict', `idempotency key ${request.idempotencyKey} was used for another result`);
    return json(200, { ...earlier.response, disposition: 'replayed' });
  }
  const { worker } = attemptOf(ctx, caller, request);
  if (worker.stepId !== stepId) throw notFound(`worker ${workerId} runs step ${worker.stepId}, not ${stepId}`);
  if (worker.status === 'completed') throw conflict('stale_attempt', `step ${stepId} is already complete`);
  if (request.expectedWorkerRevision !== worker.revision) {
    throw conflict('stale_revision', `expected worker revision ${request.expectedWorkerRevision}, the worker is at ${worker.revision}`);
  }
  checkResult(state, worker, request.result);

  worker.revision += 1;
  run.checkpointVersion += 1;
  run.eventCursor += 1;
  worker.receiptId = state.nextId('rcp');
  worker.updatedAt = new Date().toISOString();
  if (stepIsDone(request.result)) worker.status = 'completed';
  const response = {
    receiptId: worker.receiptId,
    disposition: 'committed',
    workerRevision: worker.revision,
    checkpointVersion: run.checkpointVersion,
    runEventCursor: run.eventCursor,
  };
  state.receipts.set(receiptKey, { workerId, stepId, result: request.result, response });
  return json(200, response);
}

function receipt(ctx) {
  noBody(ctx);
  const { runId, idempotencyKey } = ctx.params;
  findRun(ctx.state, runId);
  const found = ctx.state.receipts.get(`${runId} ${idempotencyKey}`);
  if (!found) throw notFound(`no receipt for ${idempotencyKey} in run ${runId}`);
  return json(200, found.response);
}

function workerSnapshot(worker) {
  const snapshot = {
    id: worker.id,
    key: worker.key,
    role: worker.role,
    stepKind: worker.stepKind,
    status: worker.status,
    placement: worker.placement,
    revision: worker.revision,
    updatedAt: worker.updatedAt,
  };
  if (worker.attempt) snapshot.runner = 'mac';
  if (worker.waitReason) snapshot.waitReason = worker.waitReason;
  if (worker.receiptId) snapshot.receiptId = worker.receiptId;
  return snapshot;
}

export function runSnapshot(run) {
  const info = {};
  for (const name of ['id', 'workflow', 'workflowVersion', 'title', 'status', 'placement', 'fallbackPolicy', 'revision', 'deadlineAt', 'createdAt', 'updatedAt']) {
    if (run[name] !== undefined) info[name] = run[name];
  }
  const snapshot = {
    protocolVersion: 1,
    run: info,
    workers: [...run.workers.values()].map(workerSnapshot),
    continuation: run.continuation ?? { available: true, stillNeedsMac: [] },
    cursor: run.eventCursor,
  };
  if (run.artifact) snapshot.artifact = run.artifact;
  return snapshot;
}

function snapshot(ctx) {
  noBody(ctx);
  return json(200, runSnapshot(findRun(ctx.state, ctx.params.runId)));
}

export function register(router) {
  operation(router, 'POST', 'runs/claim', claim);
  operation(router, 'POST', 'runs/:runId/workers/:workerId/heartbeat', heartbeat);
  operation(router, 'POST', 'runs/:runId/workers/:workerId/release', release);
  operation(router, 'POST', 'runs/:runId/workers/:workerId/steps/:stepId/commit', commit);
  operation(router, 'GET', 'runs/:runId/receipts/:idempotencyKey', receipt);
  operation(router, 'GET', 'runs/:runId/snapshot', snapshot);
}

