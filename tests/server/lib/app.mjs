// The request listener: log the request, serve a scripted answer if one is
// queued for its method and path, else the routed handler.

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

async function route(router, ctx) {
  const found = router.match(ctx.method, ctx.path);
  if (!found) return errorResponse(404, `no route for ${ctx.method} ${ctx.path}`);
  if (found.allowed) {
    const response = errorResponse(405, `${ctx.method} is not allowed on ${ctx.path}`);
    response.headers.allow = found.allowed.join(', ');
    return response;
  }
  ctx.params = found.params;
  return found.handler(ctx);
}

export function createApp({ router, state, log = console.error }) {
  return async function handle(req, res) {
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
        });
      }
      const scripted = isControl ? undefined : state.takeScripted(ctx.method, ctx.path);
      const response = scripted ?? (await route(router, ctx));
      // A handler that streams writes to ctx.res itself and returns nothing.
      if (response !== undefined && !res.headersSent) send(res, response);
    } catch (error) {
      if (!(error instanceof HttpError)) log(`reference server: ${req.method} ${req.url}: ${error.stack ?? error}`);
      const status = error instanceof HttpError ? error.status : 500;
      if (!res.headersSent) send(res, errorResponse(status, error.message));
      else res.destroy();
    }
  };
}
