// A small desktop API client for the server's own tests: it makes real DPoP
// proofs with jose, so the server's checks are exercised on their own.
import { createHash, randomBytes, randomUUID } from 'node:crypto';
import http from 'node:http';

import { calculateJwkThumbprint, exportJWK, generateKeyPair, SignJWT } from 'jose';

export const API = '/api/internal/desktop/v1';

export async function makeDeviceKey() {
  const { privateKey, publicKey } = await generateKeyPair('ES256', { extractable: true });
  const { kty, crv, x, y } = await exportJWK(publicKey);
  const jwk = { kty, crv, x, y };
  return { privateKey, jwk, thumbprint: await calculateJwkThumbprint(jwk, 'sha256') };
}

export function sha256(text) {
  return createHash('sha256').update(text, 'utf8').digest('base64url');
}

// A proof for method and url; `claims` and `header` replace or add members
// (a member set to undefined is left out), `key` signs instead of the
// key in the header.
export async function makeProof(key, { method, url, accessToken, claims = {}, header = {}, signWith }) {
  const target = new URL(url);
  const payload = {
    htm: method,
    htu: `${target.protocol}//${target.host}${target.pathname}`,
    iat: Math.floor(Date.now() / 1000),
    jti: randomUUID().toUpperCase(),
    ...(accessToken === undefined ? {} : { ath: sha256(accessToken) }),
    ...claims,
  };
  for (const name of Object.keys(payload)) if (payload[name] === undefined) delete payload[name];
  const protectedHeader = { alg: 'ES256', typ: 'dpop+jwt', jwk: key.jwk, ...header };
  return new SignJWT(payload).setProtectedHeader(protectedHeader).sign(signWith ?? key.privateKey);
}

// One raw HTTP exchange; the answer's body as text.
export function request(url, { method = 'GET', headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method, headers }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, text: Buffer.concat(chunks).toString('utf8') }));
      res.on('error', reject);
    });
    req.on('error', reject);
    req.end(body);
  });
}

export function pkcePair() {
  const verifier = randomBytes(32).toString('base64url');
  return { verifier, challenge: sha256(verifier) };
}

// A client of one server with one device key and, once paired, its tokens.
export class Client {
  constructor(server, key) {
    this.server = server;
    this.key = key;
    this.tokens = null;
  }

  static async create(server) {
    return new Client(server, await makeDeviceKey());
  }

  url(path) {
    return `${this.server.origin}${API}/${path}`;
  }

  // auth: 'device' (default), 'none', or { explicit: token }.
  async call(method, path, { body, auth = 'device', proof = {}, headers = {} } = {}) {
    const url = this.url(path);
    const accessToken = auth === 'device' ? this.tokens?.accessToken : auth.explicit;
    const all = { dpop: await makeProof(this.key, { method, url, accessToken, ...proof }) };
    if (auth === 'device' && accessToken !== undefined) all.authorization = `DPoP ${accessToken}`;
    if (body !== undefined) all['content-type'] = 'application/json';
    Object.assign(all, headers);
    for (const name of Object.keys(all)) if (all[name] === undefined) delete all[name];
    const answer = await request(url, { method, headers: all, body: body === undefined ? undefined : JSON.stringify(body) });
    try {
      answer.json = JSON.parse(answer.text);
    } catch {
      answer.json = undefined;
    }
    return answer;
  }

  // A streamed call: as call() but read chunk by chunk (see streamRequest).
  async stream(method, path, { body, headers = {} } = {}) {
    const url = this.url(path);
    const all = {
      dpop: await makeProof(this.key, { method, url, accessToken: this.tokens.accessToken }),
      authorization: `DPoP ${this.tokens.accessToken}`,
      'content-type': 'application/json',
      accept: 'text/event-stream, application/json',
      ...headers,
    };
    return streamRequest(url, { method, headers: all, body: JSON.stringify(body) });
  }

  // Scripts a pending pairing and exchanges it; keeps the tokens.
  async pair({ workspace, deviceId } = {}) {
    const { verifier, challenge } = pkcePair();
    const code = `code_${randomBytes(6).toString('hex')}`;
    await this.server.control('POST', 'pairing', { code, codeChallenge: challenge, state: 'st', jkt: this.key.thumbprint, workspace, deviceId });
    const answer = await this.call('POST', 'pair/exchange', { auth: 'none', body: exchangeBody(code, verifier) });
    if (answer.status !== 200) throw new Error(`pairing failed: ${answer.status} ${answer.text}`);
    this.tokens = answer.json;
    return answer.json;
  }

  async refresh() {
    const refreshToken = this.tokens.refreshToken;
    const answer = await this.call('POST', 'session/refresh', { auth: { explicit: refreshToken }, body: { refreshToken } });
    if (answer.status === 200) this.tokens = answer.json;
    return answer;
  }
}

export function exchangeBody(code, verifier, extra = {}) {
  return { code, codeVerifier: verifier, state: 'st', deviceName: 'Test Mac', appVersion: '0.1.0-r9', protocolVersion: 1, ...extra };
}

export const CLAIM = {
  protocolVersion: 1,
  appVersion: '0.1.0-r9',
  supportedSteps: [
    { stepKind: 'weekly_review.metrics', stepVersion: 1 },
    { stepKind: 'weekly_review.draft', stepVersion: 1 },
    { stepKind: 'chat.turn', stepVersion: 1 },
  ],
};

// One raw HTTP exchange whose answer is read chunk by chunk: resolves to
// { status, headers, chunks: [{ bytes, at }], error } where `at` is the
// milliseconds since the request and `error` any failure of the answer.
export function streamRequest(url, { method = 'GET', headers = {}, body } = {}) {
  const start = Date.now();
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method, headers }, (res) => {
      const chunks = [];
      let error;
      res.on('data', (bytes) => chunks.push({ bytes, at: Date.now() - start }));
      res.on('error', (e) => {
        error = e;
      });
      res.on('close', () => resolve({ status: res.statusCode, headers: res.headers, chunks, error: error ?? (res.complete ? undefined : new Error('aborted')) }));
    });
    req.on('error', reject);
    req.end(body);
  });
}
