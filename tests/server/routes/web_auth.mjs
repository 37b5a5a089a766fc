// The browser pages of sign-in and pairing, and the web-session exchange.
//
// Sign-in: the app opens /desktop/sign-in in the user's browser; approving
// it redirects to the app's callback with a one-time code. The app then
// posts code, verifier and state to /api/auth/desktop/web-session from its
// own web view, which gets the session cookie and lands on the workspace.
// Pairing: /desktop/pair approves this device for a workspace and leaves a
// pending pairing for the desktop API's pairing exchange.
//
// Every step is a plain form or redirect, so a scripted client can walk it
// as well as a browser.

import {
  SESSION_COOKIE,
  cookies,
  escapeHtml,
  formFields,
  homePath,
  newSecret,
  ownOrigin,
  page,
  pkceChallenge,
  redirect,
  sessionOf,
  workspaceOf,
} from '../lib/web.mjs';

const CALLBACK = 'com.brivanta.mac://';
const SESSION_MAX_AGE = 30 * 24 * 3600;

function callback(host, code, state) {
  const query = new URLSearchParams({ code, state });
  return `${CALLBACK}${host}/finish?${query}`;
}

function missing(names, source) {
  return names.filter((name) => !(source.get(name) ?? '').length);
}

function badRequest(text) {
  return page('Brivanta', `<div class="card"><h1>This link isn’t valid</h1><p>${escapeHtml(text)}</p></div>`, { status: 400 });
}

function hiddenFields(fields) {
  return Object.entries(fields)
    .map(([name, value]) => `<input type="hidden" name="${escapeHtml(name)}" value="${escapeHtml(value)}">`)
    .join('\n');
}

// --- sign-in

function signInPage(ctx) {
  const absent = missing(['state', 'code_challenge'], ctx.query);
  if (absent.length) return badRequest(`Missing ${absent.join(', ')}.`);
  if (ctx.query.get('code_challenge_method') !== 'S256') return badRequest('The code challenge method must be S256.');
  const fields = { state: ctx.query.get('state'), code_challenge: ctx.query.get('code_challenge') };
  return page(
    'Sign in to Brivanta',
    `<div class="card"><h1>Sign in to Brivanta</h1>
<p>Continue as <strong>${escapeHtml(ctx.state.web.email)}</strong>?</p>
<form method="post" action="/desktop/sign-in/approve">${hiddenFields(fields)}
<button type="submit" id="approve">Continue</button></form></div>`,
  );
}

function approveSignIn(ctx) {
  const fields = formFields(ctx);
  if (!fields) return badRequest('The approval must be a form.');
  const absent = missing(['state', 'code_challenge'], fields);
  if (absent.length) return badRequest(`Missing ${absent.join(', ')}.`);
  const code = newSecret();
  ctx.state.web.signInCodes.set(code, { codeChallenge: fields.get('code_challenge'), state: fields.get('state'), used: false });
  return redirect(callback('desktop-auth', code, fields.get('state')));
}

function exchangeFailed(ctx, reason) {
  ctx.state.web.exchangeFailures.push(reason);
  return redirect('/desktop/sign-in/failed');
}

// POST /api/auth/desktop/web-session: code, code_verifier, state.
function webSession(ctx) {
  // Only a form sent from this server's own pages may start a session here.
  if (ctx.headers.origin !== ownOrigin(ctx)) {
    ctx.state.web.exchangeFailures.push(`origin ${ctx.headers.origin ?? '(none)'} is not ${ownOrigin(ctx)}`);
    return page('Brivanta', '<div class="card"><h1>Request refused</h1></div>', { status: 403 });
  }
  const fields = formFields(ctx);
  if (!fields) return exchangeFailed(ctx, 'the body is not a form');
  const absent = missing(['code', 'code_verifier', 'state'], fields);
  if (absent.length) return exchangeFailed(ctx, `missing ${absent.join(', ')}`);
  const entry = ctx.state.web.signInCodes.get(fields.get('code'));
  if (!entry || entry.used) return exchangeFailed(ctx, 'unknown or already used code');
  // Any attempt spends the code, so a verifier cannot be guessed.
  entry.used = true;
  if (entry.state !== fields.get('state')) return exchangeFailed(ctx, 'state does not match');
  if (pkceChallenge(fields.get('code_verifier')) !== entry.codeChallenge) {
    return exchangeFailed(ctx, 'code verifier does not match the code challenge');
  }
  const id = newSecret();
  ctx.state.web.sessions.set(id, { email: ctx.state.web.email, createdAt: new Date().toISOString() });
  return redirect('/desktop/sign-in/ready', 303, {
    'set-cookie': `${SESSION_COOKIE}=${id}; Path=/; Max-Age=${SESSION_MAX_AGE}; HttpOnly; SameSite=Lax`,
  });
}

// Straight on to the workspace: an app finishing the sign-in reads any page
// that finishes loading here as a sign-in that did not complete.
function ready(ctx) {
  if (!sessionOf(ctx)) return redirect('/desktop/sign-in/failed');
  return redirect(homePath(ctx.state), 302);
}

function failed() {
  return page('Sign-in didn’t complete', '<div class="card"><h1>Sign-in didn’t complete</h1><p>Return to the app and try again.</p></div>');
}

// --- pairing

function pairPage(ctx) {
  const absent = missing(['state', 'code_challenge', 'jkt', 'workspace'], ctx.query);
  if (absent.length) return badRequest(`Missing ${absent.join(', ')}.`);
  const workspace = workspaceOf(ctx.state, ctx.query.get('workspace'));
  if (!workspace) return page('Brivanta', '<div class="card"><h1>No such workspace</h1></div>', { status: 404 });
  const fields = Object.fromEntries(['state', 'code_challenge', 'jkt', 'workspace'].map((name) => [name, ctx.query.get(name)]));
  return page(
    'Link this computer',
    `<div class="card"><h1>Link this computer to ${escapeHtml(workspace.name ?? workspace.slug)}</h1>
<p>The agent will be able to run approved work on this computer.</p>
<form method="post" action="/desktop/pair/approve">${hiddenFields(fields)}
<button type="submit" id="approve">Link this computer</button></form></div>`,
  );
}

function approvePairing(ctx) {
  const fields = formFields(ctx);
  if (!fields) return badRequest('The approval must be a form.');
  const absent = missing(['state', 'code_challenge', 'jkt', 'workspace'], fields);
  if (absent.length) return badRequest(`Missing ${absent.join(', ')}.`);
  const workspace = workspaceOf(ctx.state, fields.get('workspace'));
  if (!workspace) return page('Brivanta', '<div class="card"><h1>No such workspace</h1></div>', { status: 404 });
  const code = newSecret();
  // The same pending pairing the control interface scripts.
  ctx.state.pairings.set(code, {
    code,
    codeChallenge: fields.get('code_challenge'),
    state: fields.get('state'),
    jkt: fields.get('jkt'),
    workspace: { id: workspace.id, slug: workspace.slug, name: workspace.name },
    used: false,
  });
  return redirect(callback('desktop-pair', code, fields.get('state')));
}

// --- the server's own sign-in pages, which the app only ever opens in a browser

function loginPage(title) {
  return () =>
    page(title, `<div class="card"><h1>${escapeHtml(title)}</h1><p class="muted">Sign in from the Brivanta app to continue.</p></div>`);
}

function signOut(ctx) {
  const id = cookies(ctx)[SESSION_COOKIE];
  if (id) ctx.state.web.sessions.delete(id);
  return { status: 204, headers: { 'set-cookie': `${SESSION_COOKIE}=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax` } };
}

export function register(router) {
  router.get('/desktop/sign-in', signInPage);
  router.post('/desktop/sign-in/approve', approveSignIn);
  router.get('/desktop/sign-in/ready', ready);
  router.get('/desktop/sign-in/failed', failed);
  router.post('/api/auth/desktop/web-session', webSession);
  router.get('/desktop/pair', pairPage);
  router.post('/desktop/pair/approve', approvePairing);
  router.get('/login', loginPage('Sign in'));
  router.get('/signup', loginPage('Create your account'));
  router.post('/api/auth/sign-out', signOut);
}
