// The request listener: log the request, serve a scripted answer if one is
// queued for its method and path, else the routed handler. Desktop API
// operations take their scripted answers themselves, after authentication,
// so a scripted answer still needs a valid request.

import { API_PREFIX, errorBodyResponse } from './api.mjs';
import { CONTROL_PREFIX } from './control.mjs';
import { HttpError, errorResponse, readBody, send } from './http.mjs';

function headerObject(req) {
  const headers = {};
  for (const [name, value] of Object.entries(req.headers)) {
    headers[name.toLowerCase()] = Array.isArray(value) ? value.join(', ') : value;
  }
  return headers;
}

function splitTarget(target) {
  const at = target.indexOf('?');
  return at < 0 ? { path: target, query: '' } : { path: target.slice(0, at), query: target.slice(at + 1) };
}

function makeContext(req, res, state, bodyBytes) {
  const { path, query } = splitTarget(req.url);
  const bodyText = bodyBytes.toString('utf8');
  return {
    req,
    res,
    state,
    method: req.method,
    path,
    query: new URLSearchParams(query),
    rawQuery: query,
    headers: headerObject(req),
    bodyBytes,
    bodyText,
    params: {},
    json() {
      try {
        return JSON.parse(bodyText);
      } catch (error) {
        throw new HttpError(400, `request body is not valid JSON: ${error.message}`);
      }
    },
  };
}

function isApiPath(path) {
  return path.startsWith(`${API_PREFIX}/`);
}

function unrouted(ctx, found) {
  const api = isApiPath(ctx.path);
  if (!found) {
    const message = `no route for ${ctx.method} ${ctx.path}`;
    return api ? errorBodyResponse(404, 'not_found', message) : errorResponse(404, message);
  }
  const message = `${ctx.method} is not allowed on ${ctx.path}`;
  const response = api ? errorBodyResponse(405, 'invalid', message) : errorResponse(405, message);
  response.headers.allow = found.allowed.join(', ');
  return response;
}

async function route(router, ctx, isControl) {
  const found = router.match(ctx.method, ctx.path);
  const handler = found?.handler;
  if (!isControl && !handler?.scriptsAfterChecks) {
    const scripted = ctx.state.takeScripted(ctx.method, ctx.path);
    if (scripted) return scripted;
  }
  if (!handler) return unrouted(ctx, found);
  ctx.params = found.params;
  return handler(ctx);
}

function errorAnswer(error, path) {
  if (error instanceof HttpError && error.response) return error.response;
  const status = error instanceof HttpError ? error.status : 500;
  return isApiPath(path) ? errorBodyResponse(status, 'invalid', error.message) : errorResponse(status, error.message);
}

export function createApp({ router, state, log = console.error }) {
  // Each accepted connection's number, in the order they came, so that a test
  // can see which requests shared one (HTTP keep-alive).
  const connections = new WeakMap();
  let accepted = 0;
  const connectionOf = (socket) => {
    if (!connections.has(socket)) connections.set(socket, ++accepted);
    return connections.get(socket);
  };
  return async function handle(req, res) {
    const { path } = splitTarget(req.url);
    try {
      const ctx = makeContext(req, res, state, await readBody(req));
      const isControl = ctx.path.startsWith(CONTROL_PREFIX);
      if (!isControl) {
        state.logRequest({
          method: ctx.method,
          path: ctx.path,
          query: ctx.rawQuery,
          headers: ctx.headers,
          body: ctx.bodyText,
          connection: connectionOf(req.socket),
        });
      }
      const response = await route(router, ctx, isControl);
      // A handler that streams writes to ctx.res itself and returns nothing.
      if (response !== undefined && !res.headersSent) await send(res, response);
    } catch (error) {
      if (!(error instanceof HttpError)) log(`reference server: ${req.method} ${req.url}: ${error.stack ?? error}`);
      if (!res.headersSent) send(res, errorAnswer(error, path));
      else res.destroy();
    }
  };
}
