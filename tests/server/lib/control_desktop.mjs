// The control routes that script the desktop API: settings, pending
// pairings, token expiry, a device removed on the Devices page, claimable steps, directives and fencing, input
// requests, model answers, scripted streams, tool outputs, relay frames, and
// a view of the state. Documented in README.md.

import { API_PREFIX } from './api.mjs';
import { HttpError, json } from './http.mjs';
import { DIRECTIVES, STEP_KINDS, WAIT_REASONS } from './records.mjs';
import { DEFAULT_CONFIG } from './state.mjs';
import { any, arrayOf, bool, check, int, Invalid, literal, mapOf, oneOf, optional, record, string } from './validate.mjs';

const INFER_ROUTE = `POST ${API_PREFIX}/model/infer`;
const ROUTE_FORMAT = /^([A-Z]+) (\/[^\s?]*)$/;

function input(ctx, schema) {
  try {
    return check(ctx.json(), schema);
  } catch (error) {
    if (error instanceof Invalid) throw new HttpError(400, error.message);
    throw error;
  }
}

const nonNegative = () => (value, path) => {
  int()(value, path);
  if (value < 0) throw new Invalid(`${path}: must not be negative`);
};

const ConfigInput = record(
  Object.fromEntries(Object.entries(DEFAULT_CONFIG).map(([name, value]) => [name, optional(typeof value === 'boolean' ? bool() : nonNegative())])),
);

const WorkspaceInput = record({ id: string(), slug: string(), name: optional(string()) });

const PairingInput = record({
  code: string(),
  codeChallenge: string(),
  codeChallengeMethod: optional(literal('S256')),
  state: optional(string()),
  jkt: optional(string()),
  workspace: optional(WorkspaceInput),
  deviceId: optional(string()),
});

const InputRef = record({ kind: oneOf('receipt', 'checkpoint', 'capture_grant', 'conversation'), id: string(), hash: optional(string()) });

const StepInput = record({
  stepKind: oneOf(...STEP_KINDS),
  stepVersion: optional(int()),
  runId: optional(string()),
  workerId: optional(string()),
  stepId: optional(string()),
  workerRevision: optional(int()),
  inputRefs: optional(arrayOf(InputRef)),
  role: optional(oneOf('child', 'coordinator')),
  key: optional(string()),
});

const RunInput = record({ id: string() });

const WorkerInput = record({ runId: string(), workerId: string() });

const InputRequestInput = record({
  requests: arrayOf(record({ runId: string(), inputRequestId: string(), runTitle: string(), workspaceName: string(), purpose: any() })),
});

const ChunkInput = (value, path) => {
  record({ bytes: optional(string()), base64: optional(string()), delayMs: optional(nonNegative()), repeat: optional(nonNegative()) })(value, path);
  if (('bytes' in value) === ('base64' in value)) throw new Invalid(`${path}: give either "bytes" or "base64"`);
};

const StreamInput = record({
  route: optional(string()),
  status: optional(int()),
  headers: optional(mapOf(string())),
  chunks: arrayOf(ChunkInput),
  cut: optional(bool()),
});

const RelayFramesInput = record({
  frames: arrayOf(record({ id: optional(string()), tool: string(), args: mapOf(any()), expiresAt: optional(string()) })),
});

function findWorker(state, { runId, workerId }) {
  const worker = state.runs.get(runId)?.workers.get(workerId);
  if (!worker) throw new HttpError(404, `no worker ${workerId} in run ${runId}`);
  return worker;
}

function stateView(state) {
  const runs = [...state.runs.values()].map((run) => ({
    ...run,
    workers: [...run.workers.values()].map((worker) => ({ ...worker, pastAttempts: [...worker.pastAttempts] })),
  }));
  return {
    config: state.config,
    pairings: [...state.pairings.values()],
    devices: [...state.devices.values()],
    runs,
    receipts: [...state.receipts.entries()].map(([key, entry]) => ({ key, ...entry })),
    inputRequests: state.inputRequests,
    captureGrants: [...state.captureGrants.values()],
    relay: { ...state.relay, delivered: [...state.relay.delivered] },
    chatPlacements: [...state.chatPlacements.values()],
  };
}

export function registerDesktopControl(router, state, prefix) {
  router.post(`${prefix}config`, (ctx) => {
    Object.assign(state.config, input(ctx, ConfigInput));
    return json(200, { config: state.config });
  });

  router.post(`${prefix}pairing`, (ctx) => {
    const pairing = input(ctx, PairingInput);
    state.pairings.set(pairing.code, {
      ...pairing,
      workspace: pairing.workspace ?? { id: 'ws_1', slug: 'acme' },
      used: false,
    });
    return json(200, { ok: true });
  });

  router.post(`${prefix}tokens/expire`, (ctx) => {
    const { deviceId } = input(ctx, record({ deviceId: optional(string()) }));
    return json(200, { expired: state.expireAccessTokens(deviceId) });
  });

  // What the workspace's Devices page does: the device is revoked and its
  // session ends.
  router.post(`${prefix}devices/remove`, (ctx) => {
    const { deviceId } = input(ctx, record({ deviceId: string() }));
    const device = state.devices.get(deviceId);
    if (!device) throw new HttpError(404, `no device ${deviceId}`);
    device.revoked = true;
    state.endSession(deviceId);
    return json(200, { ok: true });
  });

  router.post(`${prefix}steps`, (ctx) => {
    const { run, worker } = state.queueStep(input(ctx, StepInput));
    return json(200, { runId: run.id, workerId: worker.id, stepId: worker.stepId });
  });

  // Sets any fields of a run (title, deadlineAt, status, continuation,
  // artifact, ...), creating it when new.
  router.post(`${prefix}runs`, (ctx) => {
    const fields = input(ctx, RunInput);
    const run = state.run(fields.id);
    for (const [name, value] of Object.entries(fields)) if (name !== 'workers') run[name] = value;
    return json(200, { ok: true });
  });

  router.post(`${prefix}workers/directive`, (ctx) => {
    const request = input(ctx, record({ runId: string(), workerId: string(), directive: oneOf(...DIRECTIVES) }));
    findWorker(state, request).directive = request.directive;
    return json(200, { ok: true });
  });

  // Another holder takes the worker: a new attempt of the next generation,
  // held by no device, so the old attempt is fenced.
  router.post(`${prefix}workers/fence`, (ctx) => {
    const worker = findWorker(state, input(ctx, WorkerInput));
    const attempt = state.startAttempt(worker, null);
    return json(200, { attemptId: attempt.attemptId, generation: attempt.generation });
  });

  // Puts a worker back in the claim queue (after a release, say).
  router.post(`${prefix}workers/requeue`, (ctx) => {
    const worker = findWorker(state, input(ctx, WorkerInput));
    state.endAttempt(worker, 'queued');
    return json(200, { ok: true });
  });

  router.post(`${prefix}workers/wait`, (ctx) => {
    const request = input(ctx, record({ runId: string(), workerId: string(), waitReason: oneOf(...WAIT_REASONS) }));
    findWorker(state, request).waitReason = request.waitReason;
    return json(200, { ok: true });
  });

  router.post(`${prefix}input-requests`, (ctx) => {
    const { requests } = input(ctx, InputRequestInput);
    for (const request of requests) state.run(request.runId);
    state.inputRequests.push(...requests);
    return json(200, { count: state.inputRequests.length });
  });

  router.post(`${prefix}infer`, (ctx) => {
    const { answers } = input(ctx, record({ answers: arrayOf(any()) }));
    state.inferAnswers.push(...answers);
    return json(200, { queued: state.inferAnswers.length });
  });

  router.post(`${prefix}stream`, (ctx) => {
    const { route = INFER_ROUTE, ...stream } = input(ctx, StreamInput);
    const match = ROUTE_FORMAT.exec(route);
    if (!match) throw new HttpError(400, 'route must be "METHOD /path" without a query');
    const queued = state.enqueueScript(match[1], match[2], [stream]);
    return json(200, { ok: true, queued });
  });

  router.post(`${prefix}tool-outputs`, (ctx) => {
    const { outputs } = input(ctx, record({ outputs: mapOf(any()) }));
    for (const [tool, output] of Object.entries(outputs)) state.toolOutputs.set(tool, output);
    return json(200, { ok: true });
  });

  router.post(`${prefix}relay/frames`, (ctx) => {
    const { frames } = input(ctx, RelayFramesInput);
    const inAMinute = () => new Date(Date.now() + 60_000).toISOString();
    const queued = frames.map((frame) => ({ id: frame.id ?? state.nextId('frm'), tool: frame.tool, args: frame.args, expiresAt: frame.expiresAt ?? inAMinute() }));
    state.relay.frames.push(...queued);
    return json(200, { ids: queued.map((frame) => frame.id) });
  });

  router.get(`${prefix}state`, () => json(200, stateView(state)));
}
