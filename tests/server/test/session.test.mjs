// Pairing, proofs, access tokens and refresh rotation.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';

import { Client, exchangeBody, makeDeviceKey, pkcePair } from '../testkit/client.mjs';
import { startServer } from '../testkit/server.mjs';

let server;
before(async () => {
  server = await startServer();
});
after(() => server.stop());
beforeEach(() => server.reset());

function assertRefused(answer, pattern) {
  assert.equal(answer.status, 401, answer.text);
  assert.equal(answer.json.error, 'unauthorized');
  assert.match(answer.json.message, pattern);
}

describe('pairing exchange', () => {
  async function pending(client, fields = {}) {
    const { verifier, challenge } = pkcePair();
    await server.control('POST', 'pairing', { code: 'c1', codeChallenge: challenge, state: 'st', jkt: client.key.thumbprint, ...fields });
    return verifier;
  }

  test('gives a DPoP session bound to the proof key', async () => {
    const client = await Client.create(server);
    const verifier = await pending(client, { workspace: { id: 'ws_9', slug: 'north' }, deviceId: 'dev_a' });
    const answer = await client.call('POST', 'pair/exchange', { auth: 'none', body: exchangeBody('c1', verifier) });
    assert.equal(answer.status, 200, answer.text);
    assert.deepEqual(Object.keys(answer.json).sort(), [
      'accessToken', 'accessTokenExpiresAt', 'deviceId', 'refreshToken', 'tokenType', 'workspaceId', 'workspaceSlug',
    ]);
    assert.equal(answer.json.tokenType, 'DPoP');
    assert.equal(answer.json.deviceId, 'dev_a');
    assert.equal(answer.json.workspaceSlug, 'north');
    assert.ok(Date.parse(answer.json.accessTokenExpiresAt) > Date.now());
    client.tokens = answer.json;
    const presence = await client.call('POST', 'devices/dev_a/presence', { body: { protocolVersion: 1, appVersion: '0.1.0-r9', availability: 'available' } });
    assert.equal(presence.status, 200, presence.text);
    assert.equal(presence.json.minProtocolVersion, 1);
    assert.equal(presence.json.serverPaused, false);
  });

  test('refuses a wrong verifier, state or key, and spends the code on any attempt', async () => {
    const cases = [
      { name: 'verifier', body: (v) => exchangeBody('c1', `${v.slice(1)}x`), message: /code verifier/ },
      { name: 'state', body: (v) => exchangeBody('c1', v, { state: 'other' }), message: /state/ },
      { name: 'code', body: (v) => exchangeBody('c2', v), message: /pairing code/ },
    ];
    for (const c of cases) {
      await server.reset();
      const client = await Client.create(server);
      const verifier = await pending(client);
      assertRefused(await client.call('POST', 'pair/exchange', { auth: 'none', body: c.body(verifier) }), c.message);
    }

    await server.reset();
    const owner = await Client.create(server);
    const verifier = await pending(owner);
    const stranger = await Client.create(server);
    assertRefused(await stranger.call('POST', 'pair/exchange', { auth: 'none', body: exchangeBody('c1', verifier) }), /jkt/);
    // The failed attempt spent the code.
    assertRefused(await owner.call('POST', 'pair/exchange', { auth: 'none', body: exchangeBody('c1', verifier) }), /already used/);
  });

  test('refuses an Authorization header, an access-token hash and a malformed body', async () => {
    const client = await Client.create(server);
    const verifier = await pending(client);
    const withHeader = await client.call('POST', 'pair/exchange', { auth: 'none', body: exchangeBody('c1', verifier), headers: { authorization: 'DPoP x' } });
    assert.equal(withHeader.status, 400);
    assert.equal(withHeader.json.error, 'invalid');
    assertRefused(await client.call('POST', 'pair/exchange', { auth: { explicit: 'tok' }, body: exchangeBody('c1', verifier) }), /ath present/);
    const { protocolVersion, ...partial } = exchangeBody('c1', verifier);
    const missing = await client.call('POST', 'pair/exchange', { auth: 'none', body: partial });
    assert.equal(missing.status, 422);
    assert.deepEqual(missing.json, { error: 'invalid', message: 'body.protocolVersion: missing' });
  });
});

describe('proof checks on a device request', () => {
  const path = 'input-requests';
  let client;
  beforeEach(async () => {
    client = await Client.create(server);
    await client.pair();
  });

  test('a well-formed request passes', async () => {
    const answer = await client.call('GET', path);
    assert.equal(answer.status, 200, answer.text);
    assert.deepEqual(answer.json, { requests: [] });
  });

  test('each broken proof or token is refused with 401', async () => {
    const other = await makeDeviceKey();
    const now = Math.floor(Date.now() / 1000);
    const cases = [
      { name: 'no proof', options: { headers: { dpop: undefined } }, message: /no DPoP proof/ },
      { name: 'two proofs', options: { headers: { dpop: 'a.b.c, d.e.f' } }, message: /more than one/ },
      { name: 'typ', options: { proof: { header: { typ: 'JWT' } } }, message: /typ/ },
      { name: 'typ echoed', options: { proof: { header: { typ: 'dpop+jwt\u00e9\u2028' } } }, message: /typ/ },
      { name: 'private jwk member', options: { proof: { header: { jwk: { ...client.key.jwk, d: 'AAAA' } } } }, message: /carries d/ },
      { name: 'signed by another key', options: { proof: { signWith: other.privateKey } }, message: /does not verify/ },
      { name: 'htm', options: { proof: { claims: { htm: 'POST' } } }, message: /htm POST/ },
      { name: 'htu path', options: { proof: { claims: { htu: client.url('runs/claim') } } }, message: /htu/ },
      { name: 'htu query', options: { proof: { claims: { htu: `${client.url(path)}?a=1` } } }, message: /query/ },
      { name: 'htu port', options: { proof: { claims: { htu: client.url(path).replace(`:${server.port}`, ':1') } } }, message: /htu/ },
      { name: 'iat old', options: { proof: { claims: { iat: now - 120 } } }, message: /iat/ },
      { name: 'iat future', options: { proof: { claims: { iat: now + 120 } } }, message: /iat/ },
      { name: 'jti format', options: { proof: { claims: { jti: 'one' } } }, message: /jti/ },
      { name: 'ath missing', options: { proof: { claims: { ath: undefined } } }, message: /ath/ },
      { name: 'ath of another token', options: { proof: { claims: { ath: 'x'.repeat(43) } } }, message: /ath/ },
      { name: 'no Authorization', options: { headers: { authorization: undefined } }, message: /no Authorization/ },
      { name: 'Bearer scheme', options: { headers: { authorization: `Bearer ${client.tokens.accessToken}` } }, message: /"DPoP"/ },
      { name: 'unknown token', options: { headers: { authorization: 'DPoP nope' }, proof: { accessToken: 'nope' } }, message: /unknown/ },
    ];
    for (const c of cases) {
      const answer = await client.call('GET', path, c.options);
      assert.equal(answer.status, 401, `${c.name}: ${answer.text}`);
      assert.equal(answer.json.error, 'unauthorized', c.name);
      assert.match(answer.json.message, c.message, c.name);
      assert.match(answer.headers['www-authenticate'], /^DPoP algs="ES256", error="invalid_(dpop_proof|token)"/, c.name);
    }
  });

  test('a proof id is accepted once', async () => {
    const jti = '9A1B2C3D-0000-4000-8000-000000000001';
    assert.equal((await client.call('GET', path, { proof: { claims: { jti } } })).status, 200);
    assertRefused(await client.call('GET', path, { proof: { claims: { jti } } }), /used before/);
  });

  test('the token is bound to the pairing key', async () => {
    const thief = new Client(server, await makeDeviceKey());
    thief.tokens = client.tokens;
    assertRefused(await thief.call('GET', path), /bound to another key/);
  });

  test('an expired access token is refused until a refresh', async () => {
    await server.control('POST', 'tokens/expire', {});
    assertRefused(await client.call('GET', path), /expired/);
    assert.equal((await client.refresh()).status, 200);
    assert.equal((await client.call('GET', path)).status, 200);
  });

  test('scripted answers are served only to requests that pass the checks', async () => {
    await server.control('POST', 'script', { route: `GET /api/internal/desktop/v1/${path}`, responses: [{ status: 429, headers: { 'retry-after': '12' }, body: { error: 'rate_limited', message: 'slow down' } }] });
    assertRefused(await client.call('GET', path, { headers: { authorization: undefined } }), /no Authorization/);
    const scripted = await client.call('GET', path);
    assert.equal(scripted.status, 429);
    assert.equal(scripted.headers['retry-after'], '12');
    assert.equal((await client.call('GET', path)).status, 200);
  });
});

describe('refresh', () => {
  test('rotates both tokens; a spent refresh token ends the session', async () => {
    const client = await Client.create(server);
    const first = await client.pair();
    const rotated = await client.refresh();
    assert.equal(rotated.status, 200, rotated.text);
    assert.notEqual(rotated.json.refreshToken, first.refreshToken);
    assert.notEqual(rotated.json.accessToken, first.accessToken);
    assert.equal(rotated.json.deviceId, first.deviceId);
    assert.equal((await client.call('GET', 'input-requests')).status, 200);

    const reused = await client.call('POST', 'session/refresh', { auth: { explicit: first.refreshToken }, body: { refreshToken: first.refreshToken } });
    assertRefused(reused, /already used/);
    assertRefused(await client.call('GET', 'input-requests'), /unknown or revoked access token/);
    assertRefused(await client.refresh(), /unknown or revoked refresh token/);
  });

  test('needs a proof whose ath covers the refresh token, from the bound key, without Authorization', async () => {
    const client = await Client.create(server);
    const { refreshToken, accessToken } = await client.pair();
    const body = { refreshToken };
    assertRefused(await client.call('POST', 'session/refresh', { auth: 'none', body }), /ath present without|ath/);
    assertRefused(await client.call('POST', 'session/refresh', { auth: { explicit: accessToken }, body }), /ath/);
    const stranger = new Client(server, await makeDeviceKey());
    assertRefused(await stranger.call('POST', 'session/refresh', { auth: { explicit: refreshToken }, body }), /bound to another key/);
    const withHeader = await client.call('POST', 'session/refresh', { auth: { explicit: refreshToken }, body, headers: { authorization: `DPoP ${accessToken}` } });
    assert.equal(withHeader.status, 400);
    // None of the refused attempts spent the token.
    assert.equal((await client.refresh()).status, 200);
  });
});

describe('device operations', () => {
  test('revoking ends the session; another device id is not the caller\'s', async () => {
    const client = await Client.create(server);
    const { deviceId } = await client.pair();
    const foreign = await client.call('POST', 'devices/dev_other/push-token', { body: { token: 'ab', environment: 'production' } });
    assert.equal(foreign.status, 403);
    const push = await client.call('POST', `devices/${deviceId}/push-token`, { body: { token: 'ab', environment: 'production' } });
    assert.equal(push.status, 204);
    const badPresence = await client.call('POST', `devices/${deviceId}/presence`, {
      body: { protocolVersion: 1, appVersion: 'x', availability: 'available', power: { onAc: true, lowPowerMode: false, thermal: 'nominal', keepAwake: 'off' } },
    });
    assert.equal(badPresence.status, 422);
    assert.match(badPresence.json.message, /batteryPercent: missing/);
    assert.equal((await client.call('POST', `devices/${deviceId}/revoke`)).status, 204);
    assertRefused(await client.call('GET', 'input-requests'), /unknown or revoked/);
    assertRefused(await client.refresh(), /unknown or revoked/);
  });

  test('a device removed on the Devices page is refused, its refresh too', async () => {
    const client = await Client.create(server);
    const { deviceId } = await client.pair();
    await server.control('POST', 'devices/remove', { deviceId });
    assertRefused(await client.call('POST', `devices/${deviceId}/revoke`), /unknown or revoked/);
    assertRefused(await client.refresh(), /unknown or revoked/);
    await assert.rejects(server.control('POST', 'devices/remove', { deviceId: 'nobody' }), /404/);
  });
});
