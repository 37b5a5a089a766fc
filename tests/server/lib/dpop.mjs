// DPoP proof verification as a resource server does it: the signature with
// the header's key, the header's fixed members, and the claims against the
// request. Replay of "jti" needs memory, so the caller checks it.
import { createHash } from 'node:crypto';
import { calculateJwkThumbprint, decodeProtectedHeader, importJWK, jwtVerify } from 'jose';

export const DEFAULT_IAT_WINDOW_SECONDS = 60;

const UUID_V4 = /^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$/;
const PUBLIC_EC_MEMBERS = new Set(['kty', 'crv', 'x', 'y']);

export class ProofError extends Error {}

function fail(message) {
  throw new ProofError(message);
}

export function tokenHash(token) {
  return createHash('sha256').update(token, 'utf8').digest('base64url');
}

// Scheme, host (with any non-default port) and path: the comparison after
// syntax-based normalisation, without query and fragment.
export function normalisedTarget(text) {
  const url = new URL(text);
  return `${url.protocol}//${url.host}${url.pathname}`;
}

function checkHeader(proof) {
  let header;
  try {
    header = decodeProtectedHeader(proof);
  } catch (error) {
    fail(`proof is not a JWS: ${error.message}`);
  }
  if (header.typ !== 'dpop+jwt') fail(`typ is ${header.typ}, expected dpop+jwt`);
  if (header.alg !== 'ES256') fail(`alg is ${header.alg}, expected ES256`);
  const jwk = header.jwk;
  if (typeof jwk !== 'object' || jwk === null) fail('header has no jwk');
  for (const name of Object.keys(jwk)) {
    if (!PUBLIC_EC_MEMBERS.has(name)) fail(`header jwk carries ${name}: only kty, crv, x and y belong in it`);
  }
  if (jwk.kty !== 'EC' || jwk.crv !== 'P-256') fail(`header jwk is ${jwk.kty} ${jwk.crv}, expected EC P-256`);
  return header;
}

// Resolves to { header, claims, thumbprint }; rejects with a ProofError
// naming the first check that failed.
export async function verifyProof({ proof, method, url, accessToken, now, iatWindowSeconds = DEFAULT_IAT_WINDOW_SECONDS }) {
  if (typeof proof !== 'string' || proof.split('.').length !== 3) fail('proof is not a compact JWS');
  const header = checkHeader(proof);

  let claims;
  try {
    const key = await importJWK(header.jwk, 'ES256');
    ({ payload: claims } = await jwtVerify(proof, key, { typ: 'dpop+jwt', algorithms: ['ES256'] }));
  } catch (error) {
    fail(`proof does not verify: ${error.message}`);
  }

  if (claims.htm !== method) fail(`htm ${claims.htm} for a ${method} request`);
  if (typeof claims.htu !== 'string' || /[?#]/.test(claims.htu)) fail(`htu ${claims.htu} keeps a query or fragment`);
  let htu;
  try {
    htu = normalisedTarget(claims.htu);
  } catch {
    fail(`htu ${claims.htu} is not an absolute address`);
  }
  if (htu !== normalisedTarget(url)) fail(`htu ${claims.htu} for a request to ${url}`);
  const clock = now ?? Math.floor(Date.now() / 1000);
  if (!Number.isInteger(claims.iat)) fail(`iat ${claims.iat} is not whole seconds`);
  if (Math.abs(claims.iat - clock) > iatWindowSeconds) {
    fail(`iat ${claims.iat} is more than ${iatWindowSeconds} s from the server's time ${clock}`);
  }
  if (typeof claims.jti !== 'string' || !UUID_V4.test(claims.jti)) fail(`jti ${claims.jti} is not an upper-case UUID v4`);
  if (accessToken === undefined) {
    if ('ath' in claims) fail('ath present without an access token');
  } else {
    const expected = tokenHash(accessToken);
    if (claims.ath !== expected) fail(`ath ${claims.ath} does not hash the token sent (expected ${expected})`);
  }
  const thumbprint = await calculateJwkThumbprint(header.jwk, 'sha256');
  return { header, claims, thumbprint };
}
