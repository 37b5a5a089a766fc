// Verifies a DPoP proof the way a resource server would.
// stdin: {"proof": "...", "method": "GET", "url": "...", "accessToken": "..." (optional),
//         "now": <seconds> (optional, defaults to the clock)}
// stdout: {"ok": true, "header": {...}, "claims": {...}} or {"ok": false, "error": "..."};
// the exit status is 0 only when the proof verifies.
import { createHash } from 'node:crypto';
import { decodeProtectedHeader, importJWK, jwtVerify } from 'jose';

const UUID_V4 = /^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$/;
const IAT_WINDOW_SECONDS = 60;

function fail(message) {
  throw new Error(message);
}

// Scheme, host (with any non-default port) and path: RFC 9449's comparison
// after syntax-based normalisation, without query and fragment.
function normalisedTarget(text) {
  const url = new URL(text);
  return `${url.protocol}//${url.host}${url.pathname}`;
}

async function verify({ proof, method, url, accessToken, now }) {
  const header = decodeProtectedHeader(proof);
  if (header.typ !== 'dpop+jwt') fail(`typ is ${header.typ}`);
  if (header.alg !== 'ES256') fail(`alg is ${header.alg}`);
  if (!header.jwk || 'd' in header.jwk) fail('header jwk missing or carries private members');

  const key = await importJWK(header.jwk, 'ES256');
  const { payload } = await jwtVerify(proof, key, { typ: 'dpop+jwt', algorithms: ['ES256'] });

  if (payload.htm !== method) fail(`htm ${payload.htm} for ${method}`);
  if (typeof payload.htu !== 'string' || /[?#]/.test(payload.htu)) fail(`htu ${payload.htu} keeps a query or fragment`);
  if (normalisedTarget(payload.htu) !== normalisedTarget(url)) fail(`htu ${payload.htu} for ${url}`);
  const clock = now ?? Math.floor(Date.now() / 1000);
  if (!Number.isInteger(payload.iat) || Math.abs(payload.iat - clock) > IAT_WINDOW_SECONDS) fail(`iat ${payload.iat}`);
  if (typeof payload.jti !== 'string' || !UUID_V4.test(payload.jti)) fail(`jti ${payload.jti}`);
  if (accessToken === undefined) {
    if ('ath' in payload) fail('ath present without an access token');
  } else {
    const expected = createHash('sha256').update(accessToken, 'utf8').digest('base64url');
    if (payload.ath !== expected) fail(`ath ${payload.ath}, expected ${expected}`);
  }
  return { header, claims: payload };
}

const chunks = [];
for await (const chunk of process.stdin) chunks.push(chunk);
try {
  const result = await verify(JSON.parse(Buffer.concat(chunks).toString('utf8')));
  process.stdout.write(JSON.stringify({ ok: true, ...result }));
} catch (error) {
  process.stdout.write(JSON.stringify({ ok: false, error: String(error?.message ?? error) }));
  process.exitCode = 1;
}
