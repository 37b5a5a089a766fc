// The request bodies of the desktop API, as the server checks them.
import { any, arrayOf, bool, int, literal, mapOf, nullable, number, oneOf, optional, pattern, record, string } from './validate.mjs';

export const STEP_KINDS = ['weekly_review.metrics', 'weekly_review.feedback', 'weekly_review.draft', 'chat.turn'];
export const DIRECTIVES = ['continue', 'stop', 'handoff'];
export const WAIT_REASONS = [
  'needs_dashboard_evidence', 'mac_busy', 'mac_offline', 'mac_paused', 'mac_incompatible', 'waiting_dependencies',
  'cloud_not_permitted', 'checkpoint_incompatible', 'budget_exhausted', 'deadline_passed', 'live_tab_context',
  'unapproved_file', 'hosted_unavailable',
];
export const ERROR_KINDS = [
  'unauthorized', 'not_found', 'stale_attempt', 'stale_revision', 'idempotency_conflict', 'fenced', 'invalid',
  'rate_limited', 'disabled', 'upgrade_required',
];

const CONTENT_HASH = /^sha256:[0-9a-f]{64}$/;

export const DevicePowerState = record({
  onAc: bool(),
  batteryPercent: nullable(int()),
  lowPowerMode: bool(),
  thermal: oneOf('nominal', 'fair', 'serious', 'critical'),
  keepAwake: oneOf('off', 'while_charging', 'always'),
});

export const PairExchangeRequest = record({
  code: string(),
  codeVerifier: pattern(/^[A-Za-z0-9\-._~]{43,128}$/, 'a PKCE verifier of 43 to 128 unreserved characters'),
  state: string(),
  deviceName: string(),
  appVersion: string(),
  protocolVersion: int(),
});

export const RefreshRequest = record({ refreshToken: string() });

export const PresenceRequest = record({
  protocolVersion: int(),
  appVersion: string(),
  availability: oneOf('available', 'busy', 'paused', 'sleeping'),
  power: optional(DevicePowerState),
});

export const PushTokenRequest = record({ token: string(), environment: oneOf('development', 'production') });

export const ClaimRequest = record({
  protocolVersion: int(),
  appVersion: string(),
  supportedSteps: arrayOf(record({ stepKind: oneOf(...STEP_KINDS), stepVersion: int() })),
  capture: optional(record({ runId: string(), inputRequestId: string(), captureGrantId: string() })),
  power: optional(DevicePowerState),
});

// Heartbeat and release share their body.
export const AttemptRequest = record({ attemptId: string(), generation: int() });

const NormalizedMetric = record({
  key: string(),
  label: string(),
  value: number(),
  unit: oneOf('count', 'usd', 'percent', 'ratio', 'seconds'),
  observedAt: string(),
  comparison: optional(record({ value: number(), label: string() })),
});

const CAPTURE_KINDS = ['chrome_tab', 'mac_screen', 'mac_file'];
const DESTINATIONS = ['local_processing', 'workspace', 'model_provider', 'cloud_runner'];

const CHAT_PARTS = {
  text: record({ text: string() }),
  tool: record({ toolCallId: string(), tool: string(), input: mapOf(any()), output: any() }),
};

function chatPart(value, path) {
  record({ type: oneOf(...Object.keys(CHAT_PARTS)) })(value, path);
  CHAT_PARTS[value.type](value, path);
}

// The payload of each step result, beside its "stepKind".
export const StepResultPayloads = {
  'weekly_review.metrics': record({
    stepVersion: int(),
    captureGrantId: string(),
    captureProof: string(),
    contentHash: pattern(CONTENT_HASH, '"sha256:" and 64 lower-case hexadecimal digits'),
    normalizedMetrics: arrayOf(NormalizedMetric),
    source: record({
      kind: optional(oneOf(...CAPTURE_KINDS)),
      sourceLabel: optional(string()),
      origin: optional(string()),
      path: optional(string()),
      adapterId: string(),
      adapterVersion: int(),
      capturedAt: string(),
      title: optional(string()),
    }),
  }),
  'weekly_review.feedback': record({
    stepVersion: int(),
    items: arrayOf(record({ id: string(), kind: string(), summary: string(), at: optional(string()) })),
  }),
  'weekly_review.draft': record({
    stepVersion: int(),
    title: string(),
    markdown: string(),
    citations: arrayOf(record({ id: string(), receiptId: string(), label: string() })),
    missing: arrayOf(record({ source: string(), note: string() })),
  }),
  'chat.turn': record({
    stepVersion: int(),
    conversationId: string(),
    turnId: string(),
    stepIndex: int(),
    parts: arrayOf(chatPart),
    disposition: oneOf('continue', 'final', 'interrupted'),
  }),
};

export const CommitRequest = record({
  attemptId: string(),
  generation: int(),
  expectedWorkerRevision: int(),
  idempotencyKey: string(),
  result: record({ stepKind: oneOf(...STEP_KINDS) }),
});

export const InferRequest = record({
  runId: string(),
  workerId: string(),
  attemptId: string(),
  generation: int(),
  task: oneOf('weekly_review.draft', 'chat.turn'),
  toolResults: arrayOf(record({ toolCallId: string(), tool: string(), output: any() })),
  stepIndex: int(),
  executorVersion: optional(int()),
});

const ToolInput = mapOf(any());

export const ToolRequest = record({
  runId: string(),
  attemptId: string(),
  generation: int(),
  toolCallId: string(),
  tool: string(),
  input: ToolInput,
  executorVersion: optional(int()),
});

export const BatchToolRequest = record({
  runId: string(),
  attemptId: string(),
  generation: int(),
  calls: arrayOf(record({ toolCallId: string(), tool: string(), input: ToolInput })),
  executorVersion: optional(int()),
});

export const CaptureGrantRequest = record({
  runId: string(),
  inputRequestId: string(),
  adapter: record({ id: string(), version: int() }),
  kind: optional(oneOf(...CAPTURE_KINDS)),
  sourceLabel: optional(string()),
  origin: optional(string()),
  path: optional(string()),
  documentBinding: optional(pattern(CONTENT_HASH, '"sha256:" and 64 lower-case hexadecimal digits')),
  contentHash: pattern(CONTENT_HASH, '"sha256:" and 64 lower-case hexadecimal digits'),
  destinations: arrayOf(oneOf(...DESTINATIONS)),
  purpose: literal('weekly_review.metrics'),
});

export const RelayRegisterRequest = record({ type: literal('register'), url: string(), label: string() });

export const RelayCompleteRequest = record({
  type: literal('complete'),
  frameId: string(),
  text: optional(string()),
  isError: optional(bool()),
  error: optional(string()),
});

export const ChatPlacementRequest = record({ override: oneOf('inherit', 'cloud_only') });
