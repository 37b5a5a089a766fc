// What the web pages share: HTML answers, form bodies, the browser session
// cookie, and the second origin that the same server answers on.
//
// The server listens on one loopback address, which a browser reaches both
// as "127.0.0.1" and as "localhost": two origins of one server. A page names
// the other one to embed or link a page of "another origin".

import { createHash, randomBytes } from 'node:crypto';

export const SESSION_COOKIE = 'bv_session';

export function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

// A whole page; `body` is trusted markup, `title` plain text.
export function page(title, body, { status = 200, headers = {} } = {}) {
  const html = `<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>${escapeHtml(title)}</title>
<style>
  body { font: 15px/1.5 system-ui, sans-serif; margin: 0; padding: 32px 40px; background: #f2ede5; color: #1b1714; }
  h1 { font-size: 22px; margin: 0 0 16px; }
  .card { background: #fffcf7; border-radius: 12px; padding: 20px 24px; max-width: 560px; box-shadow: 0 1px 3px rgba(0,0,0,.08); }
  button, .button { font: inherit; background: #994024; color: #fff; border: 0; border-radius: 8px; padding: 8px 16px; cursor: pointer; text-decoration: none; display: inline-block; margin: 4px 8px 4px 0; }
  a { color: #994024; }
  iframe { border: 1px solid #d8d0c4; border-radius: 8px; width: 100%; height: 120px; margin-top: 12px; background: #fff; }
  .muted { color: #6f655c; }
</style></head>
<body>${body}</body></html>
`;
  return { status, headers: { 'content-type': 'text/html; charset=utf-8', ...headers }, body: html };
}

export function redirect(location, status = 303, headers = {}) {
  return { status, headers: { location, ...headers } };
}

// The fields of an application/x-www-form-urlencoded body.
export function formFields(ctx) {
  const type = (ctx.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
  if (type !== 'application/x-www-form-urlencoded') return null;
  return new URLSearchParams(ctx.bodyText);
}

export function cookies(ctx) {
  const jar = {};
  for (const part of (ctx.headers.cookie ?? '').split(';')) {
    const at = part.indexOf('=');
    if (at > 0) jar[part.slice(0, at).trim()] = part.slice(at + 1).trim();
  }
  return jar;
}

// The browser session of the request, or undefined.
export function sessionOf(ctx) {
  const id = cookies(ctx)[SESSION_COOKIE];
  return id ? ctx.state.web.sessions.get(id) : undefined;
}

export function newSecret() {
  return randomBytes(24).toString('base64url');
}

export function pkceChallenge(verifier) {
  return createHash('sha256').update(verifier, 'ascii').digest('base64url');
}

// "http://" + the Host the request was addressed to.
export function ownOrigin(ctx) {
  return `http://${ctx.headers.host ?? ''}`;
}

// The same server under its other loopback name.
export function otherOrigin(ctx) {
  const host = ctx.headers.host ?? '';
  const swapped = host.startsWith('localhost') ? host.replace(/^localhost/, '127.0.0.1') : host.replace(/^127\.0\.0\.1/, 'localhost');
  return `http://${swapped}`;
}

export function workspaceOf(state, slug) {
  return state.web.workspaces.find((w) => w.slug === slug);
}

// Where a signed-in user lands: the first workspace, else the setup page.
export function homePath(state) {
  const first = state.web.workspaces[0];
  return first ? `/w/${encodeURIComponent(first.slug)}` : '/setup';
}
