// Everything the server remembers between requests. Reset gives a test a
// clean server without restarting it; all state lives in reset.
//
// The desktop API's state, in plain maps:
//   pairings      code → a pending pairing scripted by the test
//   devices       deviceId → the paired device and the key its session is bound to
//   accessTokens  token → { deviceId, jkt, expiresAt }
//   refreshTokens token → { deviceId, jkt, used }
//   jtis          proof ids seen, for replay checks
//   runs          runId → run with its workers; a worker holds at most one attempt
//   receipts      "runId idempotencyKey" → the commit's answer and what it committed
//   ...and the small lists the other operations serve.

import { randomBytes } from 'node:crypto';

export function routeKey(method, path) {
  return `${method.toUpperCase()} ${path}`;
}

function wildcardMatch(pattern, key) {
  const want = pattern.split('/');
  const have = key.split('/');
  return want.length === have.length && want.some((part) => part === '*') && want.every((part, i) => part === '*' || part === have[i]);
}

export const DEFAULT_CONFIG = Object.freeze({
  accessTokenTtlSeconds: 900,
  iatWindowSeconds: 60,
  leaseSeconds: 60,
  captureGrantTtlSeconds: 600,
  idleRetryAfterSeconds: 30,
  minProtocolVersion: 1,
  serverPaused: false,
});

export function newToken(prefix) {
  return `${prefix}_${randomBytes(24).toString('base64url')}`;
}

export class State {
  constructor() {
    this.reset();
  }

  reset() {
    this.requests = [];
    this.scripts = new Map();
    this.config = { ...DEFAULT_CONFIG };
    this.counter = 0;

    this.pairings = new Map();
    this.devices = new Map();
    this.accessTokens = new Map();
    this.refreshTokens = new Map();
    this.jtis = new Map();

    this.runs = new Map();
    this.receipts = new Map();
    this.inputRequests = [];
    this.captureGrants = new Map();
    this.inferAnswers = [];
    this.toolOutputs = new Map();
    this.relay = { registrations: [], frames: [], delivered: new Set(), completions: [] };
    this.chatPlacements = new Map();

    // The web pages' side: the signed-in user's workspaces, sign-in codes
    // approved on the sign-in page (code → { codeChallenge, state, used }),
    // browser sessions (id → { email, createdAt }) and why exchanges failed.
    this.web = {
      email: 'ada@example.com',
      workspaces: [{ id: 'ws_1', slug: 'acme', name: 'Acme' }],
      signInCodes: new Map(),
      sessions: new Map(),
      exchangeFailures: [],
    };
  }

  nextId(prefix) {
    this.counter += 1;
    return `${prefix}_${this.counter}`;
  }

  logRequest(entry) {
    this.requests.push(entry);
  }

  enqueueScript(method, path, responses) {
    const key = routeKey(method, path);
    const queue = this.scripts.get(key) ?? [];
    queue.push(...responses);
    this.scripts.set(key, queue);
    return queue.length;
  }

  // The next scripted answer for this method and path, or undefined. A
  // script whose path has a "*" segment matches any one segment there (ids
  // the server hands out: "runs/run_1/workers/*/steps/*/commit").
  takeScripted(method, path) {
    let key = routeKey(method, path);
    if (!this.scripts.has(key)) key = [...this.scripts.keys()].find((k) => wildcardMatch(k, routeKey(method, path))) ?? key;
    const queue = this.scripts.get(key);
    if (!queue) return undefined;
    const next = queue.shift();
    if (queue.length === 0) this.scripts.delete(key);
    return next;
  }

  // --- device sessions

  // False when the proof id was seen within the window that could still
  // accept it; older ids are forgotten, since their iat fails anyway.
  useJti(jti, nowSeconds) {
    if (this.jtis.has(jti)) return false;
    this.jtis.set(jti, nowSeconds);
    const forgetBefore = nowSeconds - 2 * this.config.iatWindowSeconds;
    if (this.jtis.size > 1024) {
      for (const [id, seen] of this.jtis) if (seen < forgetBefore) this.jtis.delete(id);
    }
    return true;
  }

  // A fresh token pair for the device, bound to its key.
  issueTokens(device) {
    const accessToken = newToken('at');
    const refreshToken = newToken('rt');
    const expiresAt = Date.now() + this.config.accessTokenTtlSeconds * 1000;
    this.accessTokens.set(accessToken, { deviceId: device.deviceId, jkt: device.jkt, expiresAt });
    this.refreshTokens.set(refreshToken, { deviceId: device.deviceId, jkt: device.jkt, used: false });
    return {
      deviceId: device.deviceId,
      workspaceId: device.workspace.id,
      workspaceSlug: device.workspace.slug,
      accessToken,
      accessTokenExpiresAt: new Date(expiresAt).toISOString(),
      refreshToken,
      tokenType: 'DPoP',
    };
  }

  // Ends every token of the device.
  endSession(deviceId) {
    for (const [token, entry] of this.accessTokens) if (entry.deviceId === deviceId) this.accessTokens.delete(token);
    for (const [token, entry] of this.refreshTokens) if (entry.deviceId === deviceId) this.refreshTokens.delete(token);
  }

  expireAccessTokens(deviceId) {
    let count = 0;
    for (const entry of this.accessTokens.values()) {
      if (deviceId === undefined || entry.deviceId === deviceId) {
        entry.expiresAt = 0;
        count += 1;
      }
    }
    return count;
  }

  // --- runs and workers

  run(runId) {
    let run = this.runs.get(runId);
    if (!run) {
      const now = new Date().toISOString();
      run = {
        id: runId,
        workflow: 'weekly_review',
        workflowVersion: 1,
        title: `Run ${runId}`,
        status: 'queued',
        placement: 'mac_preferred',
        fallbackPolicy: 'manual',
        revision: 1,
        createdAt: now,
        updatedAt: now,
        checkpointVersion: 0,
        eventCursor: 0,
        workers: new Map(),
      };
      this.runs.set(runId, run);
    }
    return run;
  }

  // Queues a step for claiming; `step` names its kind and may fix its ids.
  queueStep(step) {
    const run = this.run(step.runId ?? this.nextId('run'));
    const workerId = step.workerId ?? this.nextId('wrk');
    const worker = {
      id: workerId,
      key: step.key ?? workerId,
      role: step.role ?? 'child',
      stepKind: step.stepKind,
      stepVersion: step.stepVersion ?? 1,
      stepId: step.stepId ?? this.nextId('stp'),
      inputRefs: step.inputRefs ?? [],
      captureGrantId: step.captureGrantId,
      status: 'queued',
      placement: step.placement ?? 'mac_preferred',
      revision: step.workerRevision ?? 1,
      generation: 0,
      attempt: null,
      pastAttempts: new Set(),
      directive: 'continue',
      updatedAt: new Date().toISOString(),
    };
    run.workers.set(workerId, worker);
    return { run, worker };
  }

  // Claimed work whose lease ran out is queued again, as a server's lease
  // expiry would: a step whose claim answer was lost, or whose runner went
  // away, is offered again.
  expireLeases(now = Date.now()) {
    for (const run of this.runs.values()) {
      for (const worker of run.workers.values()) {
        if (worker.status === 'claimed' && worker.attempt && Date.parse(worker.attempt.leaseExpiresAt) <= now) {
          this.endAttempt(worker, 'queued');
        }
      }
    }
  }

  // The first queued worker whose kind and version the claim offers.
  nextClaimable(supportedSteps, captureGrantId) {
    this.expireLeases();
    for (const run of this.runs.values()) {
      for (const worker of run.workers.values()) {
        if (worker.status !== 'queued' || worker.captureGrantId !== captureGrantId) continue;
        const offered = supportedSteps.some((s) => s.stepKind === worker.stepKind && s.stepVersion === worker.stepVersion);
        if (offered) return { run, worker };
      }
    }
    return null;
  }

  // Gives the worker a new attempt; any earlier attempt is fenced off.
  startAttempt(worker, deviceId) {
    if (worker.attempt) worker.pastAttempts.add(worker.attempt.attemptId);
    worker.generation += 1;
    worker.attempt = {
      attemptId: this.nextId('att'),
      generation: worker.generation,
      deviceId,
      leaseExpiresAt: new Date(Date.now() + this.config.leaseSeconds * 1000).toISOString(),
    };
    worker.status = 'claimed';
    worker.directive = 'continue';
    worker.updatedAt = new Date().toISOString();
    return worker.attempt;
  }

  endAttempt(worker, status) {
    if (worker.attempt) worker.pastAttempts.add(worker.attempt.attemptId);
    worker.attempt = null;
    worker.status = status;
    worker.updatedAt = new Date().toISOString();
  }

  renewLease(worker) {
    worker.attempt.leaseExpiresAt = new Date(Date.now() + this.config.leaseSeconds * 1000).toISOString();
    return worker.attempt.leaseExpiresAt;
  }

  // The worker an attempt id belongs or belonged to, or undefined.
  workerOfAttempt(run, attemptId) {
    for (const worker of run.workers.values()) {
      if (worker.attempt?.attemptId === attemptId || worker.pastAttempts.has(attemptId)) return worker;
    }
    return undefined;
  }
}
