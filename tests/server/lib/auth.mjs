// Authentication of desktop API requests: every request carries one DPoP
// proof for exactly this request; device requests also carry an access token
// that is bound to the proof's key. Any failure is a 401 with an error body
// of kind "unauthorized" naming the check that failed.

import { apiError, body } from './api.mjs';
import { ProofError, verifyProof } from './dpop.mjs';
import { RefreshRequest } from './records.mjs';

function unauthorized(message, error = 'invalid_dpop_proof') {
  return apiError(401, 'unauthorized', message, {
    // The description echoes client input: keep it to printable ASCII.
    'www-authenticate': `DPoP algs="ES256", error="${error}", error_description="${message.replace(/["\\]/g, "'").replace(/[^\x20-\x7e]/g, '?')}"`,
  });
}

function proofHeader(ctx) {
  const proof = ctx.headers.dpop;
  if (proof === undefined) throw unauthorized('the request has no DPoP proof');
  // Node joins repeated headers with a comma, which no compact JWS holds.
  if (proof.includes(',')) throw unauthorized('the request carries more than one DPoP proof');
  return proof;
}

function accessTokenHeader(ctx) {
  const authorization = ctx.headers.authorization;
  if (authorization === undefined) throw unauthorized('the request has no Authorization header', 'invalid_token');
  const match = /^(\S+) (\S+)$/.exec(authorization);
  if (!match || match[1].toLowerCase() !== 'dpop') {
    throw unauthorized('Authorization must be "DPoP" followed by the access token', 'invalid_token');
  }
  return match[2];
}

function requestUrl(ctx) {
  const host = ctx.headers.host;
  if (!host) throw unauthorized('the request has no Host header');
  return `http://${host}${ctx.path}`;
}

// Resolves to { thumbprint, claims } and, for device and refresh requests,
// { device } and the token entry.
export async function authenticate(ctx, mode) {
  const { state } = ctx;
  const proof = proofHeader(ctx);
  let accessToken;
  let refreshToken;
  if (mode === 'device') {
    accessToken = accessTokenHeader(ctx);
  } else if (ctx.headers.authorization !== undefined) {
    throw apiError(400, 'invalid', 'this operation takes no Authorization header');
  }
  if (mode === 'refresh') refreshToken = body(ctx, RefreshRequest).refreshToken;

  const nowSeconds = Math.floor(Date.now() / 1000);
  let verified;
  try {
    verified = await verifyProof({
      proof,
      method: ctx.method,
      url: requestUrl(ctx),
      accessToken: accessToken ?? refreshToken,
      now: nowSeconds,
      iatWindowSeconds: state.config.iatWindowSeconds,
    });
  } catch (error) {
    if (error instanceof ProofError) throw unauthorized(error.message);
    throw error;
  }
  if (!state.useJti(verified.claims.jti, nowSeconds)) throw unauthorized(`jti ${verified.claims.jti} was used before`);
  const caller = { thumbprint: verified.thumbprint, claims: verified.claims };
  if (mode === 'none') return caller;

  const entry = mode === 'device' ? state.accessTokens.get(accessToken) : state.refreshTokens.get(refreshToken);
  const what = mode === 'device' ? 'access token' : 'refresh token';
  if (!entry) throw unauthorized(`unknown or revoked ${what}`, 'invalid_token');
  if (entry.jkt !== verified.thumbprint) throw unauthorized(`the ${what} is bound to another key`, 'invalid_token');
  if (mode === 'device' && entry.expiresAt <= Date.now()) throw unauthorized('the access token has expired', 'invalid_token');
  return { ...caller, token: entry, device: state.devices.get(entry.deviceId) };
}
