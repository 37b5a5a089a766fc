// The desktop API's shared plumbing: its path prefix, its error bodies
// ({"error": kind, "message": text}) and the wrapper every operation is
// registered through, which authenticates the request before anything else
// and only then serves a scripted answer or the operation itself.

import { authenticate } from './auth.mjs';
import { HttpError, json } from './http.mjs';
import { check, Invalid } from './validate.mjs';

export const API_PREFIX = '/api/internal/desktop/v1';

export function apiError(status, kind, message, headers = {}) {
  return new HttpError(status, message, json(status, { error: kind, message }, headers));
}

export function errorBodyResponse(status, kind, message) {
  return json(status, { error: kind, message });
}

export function notFound(message) {
  return apiError(404, 'not_found', message);
}

export function conflict(kind, message) {
  return apiError(409, kind, message);
}

export function invalid(message) {
  return apiError(422, 'invalid', message);
}

// The request body checked against a record schema.
export function body(ctx, schema) {
  const contentType = ctx.headers['content-type'] ?? '';
  if (!/^application\/json\s*(;|$)/i.test(contentType)) {
    throw apiError(415, 'invalid', `a JSON body needs Content-Type application/json, not "${contentType}"`);
  }
  let value;
  try {
    value = JSON.parse(ctx.bodyText);
  } catch (error) {
    throw apiError(400, 'invalid', `request body is not valid JSON: ${error.message}`);
  }
  try {
    return check(value, schema);
  } catch (error) {
    if (error instanceof Invalid) throw invalid(error.message);
    throw error;
  }
}

export function noBody(ctx) {
  if (ctx.bodyBytes.length > 0) throw apiError(400, 'invalid', 'this operation takes no request body');
  if (ctx.headers['content-type'] !== undefined) throw apiError(400, 'invalid', 'a request without a body has no Content-Type');
}

// Registers an operation under the API prefix. `auth` is 'none' (a proof
// without token: the pairing exchange), 'refresh' (a proof whose ath covers
// the body's refresh token) or 'device' (the default: access token and proof).
// The handler gets (ctx, caller) with caller = the authentication's result.
export function operation(router, method, path, handler, { auth = 'device' } = {}) {
  const wrapped = async (ctx) => {
    const caller = await authenticate(ctx, auth);
    const scripted = ctx.state.takeScripted(ctx.method, ctx.path);
    if (!scripted) return handler(ctx, caller);
    if (scripted.landed) {
      await handler(ctx, caller);
      const { landed, ...answer } = scripted;
      return answer;
    }
    return scripted;
  };
  wrapped.scriptsAfterChecks = true;
  router.add(method, `${API_PREFIX}/${path}`, wrapped);
}
