// The executor relay: registration, polling for frames the test queued, and
// completion of a frame.

import { body, noBody, operation } from '../lib/api.mjs';
import { json } from '../lib/http.mjs';
import { RelayCompleteRequest, RelayRegisterRequest } from '../lib/records.mjs';

export const RELAY_POLL_SECONDS = 1;

function relayPost(ctx, caller) {
  const { state } = ctx;
  const type = (() => {
    try {
      return JSON.parse(ctx.bodyText)?.type;
    } catch {
      return undefined;
    }
  })();
  if (type === 'complete') {
    const request = body(ctx, RelayCompleteRequest);
    // ok is false for a frame never delivered or already completed.
    const known = state.relay.delivered.has(request.frameId) && state.relay.completions.every((done) => done.frameId !== request.frameId);
    state.relay.completions.push(request);
    return json(200, { ok: known });
  }
  const request = body(ctx, RelayRegisterRequest);
  const registration = {
    connectionId: state.nextId('conn'),
    instanceId: state.nextId('inst'),
    deviceId: caller.device.deviceId,
    url: request.url,
    status: 'connected',
  };
  state.relay.registrations.push({ ...registration, label: request.label });
  return json(200, registration);
}

function relayPoll(ctx) {
  noBody(ctx);
  const { relay } = ctx.state;
  const frames = relay.frames.splice(0);
  for (const frame of frames) relay.delivered.add(frame.id);
  return json(200, { frames, retryAfterSeconds: RELAY_POLL_SECONDS });
}

export function register(router) {
  operation(router, 'POST', 'executor/relay', relayPost);
  operation(router, 'GET', 'executor/relay', relayPoll);
}
