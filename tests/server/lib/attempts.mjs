// Fencing of claimed attempts. An attempt is current while it is its
// worker's attempt, its generation matches and its lease has not run out.
// Answers for anything else (409 unless the run or worker is unknown):
//   "fenced"        a newer attempt holds the worker now
//   "stale_attempt" the attempt is unknown, released, expired, of another
//                   generation, or claimed by another device

import { conflict, notFound } from './api.mjs';

export function findRun(state, runId) {
  const run = state.runs.get(runId);
  if (!run) throw notFound(`no run ${runId}`);
  return run;
}

function findWorker(state, run, workerId, attemptId) {
  const worker = workerId === undefined ? state.workerOfAttempt(run, attemptId) : run.workers.get(workerId);
  if (!worker) {
    if (workerId !== undefined) throw notFound(`no worker ${workerId} in run ${run.id}`);
    throw conflict('stale_attempt', `attempt ${attemptId} is not an attempt of run ${run.id}`);
  }
  return worker;
}

// The worker whose current attempt this is; throws the matching answer
// otherwise. `workerId` may be undefined where the request names no worker.
export function currentAttempt(state, caller, { runId, workerId, attemptId, generation }) {
  const run = findRun(state, runId);
  const worker = findWorker(state, run, workerId, attemptId);
  const attempt = worker.attempt;
  if (attempt && attempt.attemptId !== attemptId && worker.pastAttempts.has(attemptId)) {
    throw conflict('fenced', `attempt ${attemptId} was superseded by attempt ${attempt.attemptId} (generation ${attempt.generation})`);
  }
  if (!attempt || attempt.attemptId !== attemptId) {
    throw conflict('stale_attempt', `attempt ${attemptId} is not the current attempt of worker ${worker.id}`);
  }
  if (attempt.generation !== generation) {
    throw conflict('stale_attempt', `generation ${generation} is not the attempt's generation ${attempt.generation}`);
  }
  if (attempt.deviceId !== caller.device?.deviceId) {
    throw conflict('stale_attempt', `attempt ${attemptId} was claimed by another device`);
  }
  if (Date.parse(attempt.leaseExpiresAt) <= Date.now()) {
    state.endAttempt(worker, 'queued');
    throw conflict('stale_attempt', `the lease of attempt ${attemptId} has expired`);
  }
  return { run, worker, attempt };
}
