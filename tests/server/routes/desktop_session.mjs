// Pairing, session refresh and the device operations: the device session is
// born from a pending pairing that a test scripted (code, PKCE challenge,
// state and the key thumbprint the pairing page saw), and lives on through
// single-use refresh tokens.

import { createHash } from 'node:crypto';

import { apiError, body, noBody, operation } from '../lib/api.mjs';
import { json } from '../lib/http.mjs';
import { PairExchangeRequest, PresenceRequest, PushTokenRequest } from '../lib/records.mjs';

function pkceChallenge(verifier) {
  return createHash('sha256').update(verifier, 'ascii').digest('base64url');
}

function refused(message) {
  return apiError(401, 'unauthorized', message);
}

function upgradeRequired(state) {
  const min = state.config.minProtocolVersion;
  return apiError(422, 'upgrade_required', `this server needs desktop protocol version ${min} or later`);
}

// The device named in the path must be the caller's own.
function ownDevice(ctx, caller) {
  const device = caller.device;
  if (!device || device.deviceId !== ctx.params.deviceId) {
    throw apiError(403, 'unauthorized', `device ${ctx.params.deviceId} is not the device of this session`);
  }
  return device;
}

function pairExchange(ctx, caller) {
  const { state } = ctx;
  const request = body(ctx, PairExchangeRequest);
  const pairing = state.pairings.get(request.code);
  if (!pairing || pairing.used) throw refused('unknown or already used pairing code');
  // Any attempt spends the code, so a verifier cannot be guessed.
  pairing.used = true;
  if (pairing.state !== undefined && request.state !== pairing.state) throw refused('state does not match the pairing');
  if (pkceChallenge(request.codeVerifier) !== pairing.codeChallenge) {
    throw refused('code verifier does not match the pairing code challenge');
  }
  if (pairing.jkt !== undefined && pairing.jkt !== caller.thumbprint) {
    throw refused('the proof is signed with another key than the pairing page was given (jkt)');
  }
  if (request.protocolVersion < state.config.minProtocolVersion) throw upgradeRequired(state);

  const deviceId = pairing.deviceId ?? state.nextId('dev');
  state.endSession(deviceId);
  const device = {
    deviceId,
    jkt: caller.thumbprint,
    workspace: pairing.workspace,
    deviceName: request.deviceName,
    appVersion: request.appVersion,
    revoked: false,
    presence: null,
    pushTokens: [],
  };
  state.devices.set(deviceId, device);
  return json(200, state.issueTokens(device));
}

function refresh(ctx, caller) {
  const { state } = ctx;
  const entry = caller.token;
  if (entry.used) {
    // A spent refresh token coming back means two holders: end the session.
    state.endSession(entry.deviceId);
    throw refused('the refresh token was already used; the device session has ended');
  }
  entry.used = true;
  const device = caller.device;
  if (!device || device.revoked) throw refused('the device was revoked');
  return json(200, state.issueTokens(device));
}

function presence(ctx, caller) {
  const { state } = ctx;
  const device = ownDevice(ctx, caller);
  const request = body(ctx, PresenceRequest);
  if (request.protocolVersion < state.config.minProtocolVersion) throw upgradeRequired(state);
  device.presence = { ...request, at: new Date().toISOString() };
  return json(200, {
    serverTime: new Date().toISOString(),
    minProtocolVersion: state.config.minProtocolVersion,
    serverPaused: state.config.serverPaused,
  });
}

function revoke(ctx, caller) {
  const device = ownDevice(ctx, caller);
  noBody(ctx);
  device.revoked = true;
  ctx.state.endSession(device.deviceId);
  return { status: 204 };
}

function pushToken(ctx, caller) {
  const device = ownDevice(ctx, caller);
  device.pushTokens.push(body(ctx, PushTokenRequest));
  return { status: 204 };
}

export function register(router) {
  operation(router, 'POST', 'pair/exchange', pairExchange, { auth: 'none' });
  operation(router, 'POST', 'session/refresh', refresh, { auth: 'refresh' });
  operation(router, 'POST', 'devices/:deviceId/presence', presence);
  operation(router, 'POST', 'devices/:deviceId/revoke', revoke);
  operation(router, 'POST', 'devices/:deviceId/push-token', pushToken);
}
