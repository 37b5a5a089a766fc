// The web pages: sign-in approval and the web-session exchange, pairing
// approval, the workspace pages behind the session cookie, and the probe
// pages with a frame of another origin. Walked as a scripted client would.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';

import { Client, exchangeBody, pkcePair } from '../testkit/client.mjs';
import { startServer } from '../testkit/server.mjs';

let server;
before(async () => {
  server = await startServer();
});
after(() => server.stop());
beforeEach(() => server.reset());

async function get(path, { cookie, origin = server.origin } = {}) {
  return fetch(`${origin}${path}`, { redirect: 'manual', headers: cookie ? { cookie } : {} });
}

async function postForm(path, fields, headers = {}) {
  return fetch(`${server.origin}${path}`, {
    method: 'POST',
    redirect: 'manual',
    headers: { 'content-type': 'application/x-www-form-urlencoded', origin: server.origin, ...headers },
    body: new URLSearchParams(fields).toString(),
  });
}

// The sign-in page as the browser shows it, approved: the callback's code.
async function approveSignIn(state, challenge) {
  const query = new URLSearchParams({ state, code_challenge: challenge, code_challenge_method: 'S256' });
  const shown = await get(`/desktop/sign-in?${query}`);
  assert.equal(shown.status, 200);
  const html = await shown.text();
  assert.match(html, /action="\/desktop\/sign-in\/approve"/);
  const approved = await postForm('/desktop/sign-in/approve', { state, code_challenge: challenge });
  assert.equal(approved.status, 303);
  const callback = new URL(approved.headers.get('location'));
  assert.equal(callback.protocol, 'com.brivanta.mac:');
  assert.equal(callback.host, 'desktop-auth');
  assert.equal(callback.pathname, '/finish');
  assert.equal(callback.searchParams.get('state'), state);
  return callback.searchParams.get('code');
}

function sessionCookie(answer) {
  const set = answer.headers.get('set-cookie') ?? '';
  return set.split(';')[0];
}

describe('sign-in and the web session', () => {
  test('an approved code, its verifier and state give a session cookie that opens the workspace', async () => {
    const { verifier, challenge } = pkcePair();
    const code = await approveSignIn('st-1', challenge);

    const exchanged = await postForm('/api/auth/desktop/web-session', { code, code_verifier: verifier, state: 'st-1' });
    assert.equal(exchanged.status, 303);
    assert.equal(exchanged.headers.get('location'), '/desktop/sign-in/ready');
    assert.match(exchanged.headers.get('set-cookie'), /^bv_session=[^;]+; Path=\/; Max-Age=\d+; HttpOnly; SameSite=Lax$/);
    const cookie = sessionCookie(exchanged);

    const ready = await get('/desktop/sign-in/ready', { cookie });
    assert.equal(ready.status, 302);
    assert.equal(ready.headers.get('location'), '/w/acme');
    assert.equal((await get('/desktop/sign-in/ready')).headers.get('location'), '/desktop/sign-in/failed');
    const app = await get('/app', { cookie });
    assert.equal(app.status, 302);
    assert.equal(app.headers.get('location'), '/w/acme');
    const workspace = await get('/w/acme/agent/runs/run_1', { cookie });
    assert.equal(workspace.status, 200);
    assert.match(await workspace.text(), /window\.webkit\.messageHandlers\.brivantaShell/);
  });

  test('a wrong verifier, state or code fails, and a presented code is spent', async () => {
    const cases = [
      { name: 'verifier', fields: (c, v) => ({ code: c, code_verifier: `${v}x`, state: 'st' }), reason: /verifier/, spent: true },
      { name: 'state', fields: (c, v) => ({ code: c, code_verifier: v, state: 'other' }), reason: /state/, spent: true },
      { name: 'code', fields: (c, v) => ({ code: `${c}x`, code_verifier: v, state: 'st' }), reason: /unknown/, spent: false },
      { name: 'missing field', fields: (c) => ({ code: c, state: 'st' }), reason: /missing code_verifier/, spent: false },
    ];
    for (const c of cases) {
      await server.reset();
      const { verifier, challenge } = pkcePair();
      const code = await approveSignIn('st', challenge);
      const failed = await postForm('/api/auth/desktop/web-session', c.fields(code, verifier));
      assert.equal(failed.status, 303, c.name);
      assert.equal(failed.headers.get('location'), '/desktop/sign-in/failed', c.name);
      assert.equal(failed.headers.get('set-cookie'), null, c.name);
      const web = await server.control('GET', 'web');
      assert.match(web.exchangeFailures.at(-1), c.reason, c.name);
      const retry = await postForm('/api/auth/desktop/web-session', { code, code_verifier: verifier, state: 'st' });
      assert.equal(retry.headers.get('location'), c.spent ? '/desktop/sign-in/failed' : '/desktop/sign-in/ready', c.name);
    }
  });

  test('an exchange from another origin is refused before the code is looked at', async () => {
    const { verifier, challenge } = pkcePair();
    const code = await approveSignIn('st', challenge);
    const foreign = await postForm('/api/auth/desktop/web-session', { code, code_verifier: verifier, state: 'st' }, { origin: 'http://evil.example' });
    assert.equal(foreign.status, 403);
    const honest = await postForm('/api/auth/desktop/web-session', { code, code_verifier: verifier, state: 'st' });
    assert.equal(honest.headers.get('location'), '/desktop/sign-in/ready');
  });

  test('the sign-in page needs a state and an S256 challenge', async () => {
    for (const query of ['state=s&code_challenge=c', 'code_challenge=c&code_challenge_method=S256', 'state=s&code_challenge=c&code_challenge_method=plain']) {
      assert.equal((await get(`/desktop/sign-in?${query}`)).status, 400, query);
    }
  });

  test('a user without workspace lands on the setup page', async () => {
    await server.control('POST', 'web', { workspaces: [] });
    const { verifier, challenge } = pkcePair();
    const { code } = await server.control('POST', 'web/sign-in', { codeChallenge: challenge, state: 's' });
    const cookie = sessionCookie(await postForm('/api/auth/desktop/web-session', { code, code_verifier: verifier, state: 's' }));
    assert.equal((await get('/app', { cookie })).headers.get('location'), '/setup');
    assert.equal((await get('/setup', { cookie })).status, 200);
  });
});

describe('workspace pages', () => {
  test('without a session every page sends the browser to /login', async () => {
    for (const path of ['/app', '/w/acme', '/w/acme/tasks', '/setup', '/w/acme/files/report.bin']) {
      const answer = await get(path);
      assert.equal(answer.status, 302, path);
      assert.equal(answer.headers.get('location'), `/login?next=${encodeURIComponent(path)}`, path);
    }
    assert.equal((await get('/login')).status, 200);
  });

  test('an unknown workspace is not found, a file is an attachment, and signing out ends the session', async () => {
    const { verifier, challenge } = pkcePair();
    const { code } = await server.control('POST', 'web/sign-in', { codeChallenge: challenge, state: 's' });
    const cookie = sessionCookie(await postForm('/api/auth/desktop/web-session', { code, code_verifier: verifier, state: 's' }));
    assert.equal((await get('/w/nowhere', { cookie })).status, 404);
    const file = await get('/w/acme/files/report.bin', { cookie });
    assert.equal(file.headers.get('content-type'), 'application/octet-stream');
    assert.equal(file.headers.get('content-disposition'), 'attachment; filename="report.bin"');

    const out = await fetch(`${server.origin}/api/auth/sign-out`, { method: 'POST', headers: { cookie } });
    assert.equal(out.status, 204);
    assert.equal((await get('/w/acme', { cookie })).status, 302);
  });

  test('links to the documentation name the other loopback origin', async () => {
    const localhost = server.origin.replace('127.0.0.1', 'localhost');
    const embed = await (await get('/embed?frame=cross&tag=t1')).text();
    assert.ok(embed.includes(`src="${localhost}/frame?tag=t1"`), embed);
    const same = await (await get('/embed?frame=same&tag=t2')).text();
    assert.ok(same.includes('src="/frame?tag=t2"'), same);
    const back = await (await get('/embed?frame=cross&tag=t3', { origin: localhost })).text();
    assert.ok(back.includes(`src="${server.origin}/frame?tag=t3"`), back);
  });
});

describe('pairing approval', () => {
  test('the approved page leaves a pending pairing that the desktop exchange accepts', async () => {
    const client = await Client.create(server);
    const { verifier, challenge } = pkcePair();
    const query = new URLSearchParams({ state: 'st', code_challenge: challenge, jkt: client.key.thumbprint, workspace: 'acme' });
    assert.equal((await get(`/desktop/pair?${query}`)).status, 200);
    const approved = await postForm('/desktop/pair/approve', Object.fromEntries(query));
    assert.equal(approved.status, 303);
    const callback = new URL(approved.headers.get('location'));
    assert.equal(callback.host, 'desktop-pair');
    assert.equal(callback.searchParams.get('state'), 'st');

    const answer = await client.call('POST', 'pair/exchange', { auth: 'none', body: exchangeBody(callback.searchParams.get('code'), verifier) });
    assert.equal(answer.status, 200, answer.text);
    assert.equal(answer.json.workspaceSlug, 'acme');
    assert.equal(answer.json.workspaceId, 'ws_1');
  });

  test('an unknown workspace cannot be approved', async () => {
    const query = new URLSearchParams({ state: 'st', code_challenge: 'c', jkt: 'j', workspace: 'nowhere' });
    assert.equal((await get(`/desktop/pair?${query}`)).status, 404);
    assert.equal((await postForm('/desktop/pair/approve', Object.fromEntries(query))).status, 404);
  });
});
