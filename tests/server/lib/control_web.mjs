// The control routes of the web pages: who is signed in with which
// workspaces, sign-in approvals without the page, and a view of sessions
// and failed exchanges. Documented in README.md.

import { HttpError, json } from './http.mjs';
import { newSecret } from './web.mjs';
import { arrayOf, check, Invalid, optional, record, string } from './validate.mjs';

function input(ctx, schema) {
  try {
    return check(ctx.json(), schema);
  } catch (error) {
    if (error instanceof Invalid) throw new HttpError(400, error.message);
    throw error;
  }
}

const WebInput = record({
  email: optional(string()),
  workspaces: optional(arrayOf(record({ id: string(), slug: string(), name: optional(string()) }))),
});

const SignInInput = record({ codeChallenge: string(), state: string() });

function webView(state) {
  const { email, workspaces, signInCodes, sessions, exchangeFailures } = state.web;
  return {
    email,
    workspaces,
    signInCodes: [...signInCodes].map(([code, entry]) => ({ code, ...entry })),
    sessions: sessions.size,
    exchangeFailures,
  };
}

export function registerWebControl(router, state, prefix) {
  router.post(`${prefix}web`, (ctx) => {
    const { email, workspaces } = input(ctx, WebInput);
    if (email !== undefined) state.web.email = email;
    if (workspaces !== undefined) state.web.workspaces = workspaces;
    return json(200, webView(state));
  });

  router.get(`${prefix}web`, () => json(200, webView(state)));

  // As if the user approved the sign-in page for this challenge and state.
  router.post(`${prefix}web/sign-in`, (ctx) => {
    const { codeChallenge, state: flowState } = input(ctx, SignInInput);
    const code = newSecret();
    state.web.signInCodes.set(code, { codeChallenge, state: flowState, used: false });
    return json(200, { code });
  });
}
