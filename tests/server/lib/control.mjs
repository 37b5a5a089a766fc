// The test-facing interface under /__control/: reset, scripted answers and
// the log of what clients sent; the desktop API's own controls are in
// control_desktop.mjs.

import { registerDesktopControl } from './control_desktop.mjs';
import { registerWebControl } from './control_web.mjs';
import { HttpError, json } from './http.mjs';

export const CONTROL_PREFIX = '/__control/';

const ROUTE_FORMAT = /^([A-Z]+) (\/\S*)$/;

function isPlainObject(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function parseRoute(route) {
  const match = typeof route === 'string' ? ROUTE_FORMAT.exec(route) : null;
  if (!match) throw new HttpError(400, 'route must be "METHOD /path", for example "GET /health"');
  if (match[2].includes('?')) throw new HttpError(400, 'route must not contain a query: scripts match the path only');
  return { method: match[1], path: match[2] };
}

function parseResponse(response, index) {
  const where = `responses[${index}]`;
  if (!isPlainObject(response)) throw new HttpError(400, `${where} must be an object`);
  const status = response.status ?? 200;
  if (!Number.isInteger(status) || status < 200 || status > 599) {
    throw new HttpError(400, `${where}.status must be an integer from 200 to 599`);
  }
  const headers = response.headers ?? {};
  if (!isPlainObject(headers) || !Object.values(headers).every((v) => typeof v === 'string')) {
    throw new HttpError(400, `${where}.headers must be an object of strings`);
  }
  const parsed = { status, headers };
  if ('body' in response) parsed.body = response.body;
  // The operation runs first and its answer is lost: a request that landed.
  if ('landed' in response) {
    if (typeof response.landed !== 'boolean') throw new HttpError(400, `${where}.landed must be a boolean`);
    if (response.landed) parsed.landed = true;
  }
  return parsed;
}

export function registerControl(router, state) {
  router.post(`${CONTROL_PREFIX}reset`, () => {
    state.reset();
    return json(200, { ok: true });
  });

  router.post(`${CONTROL_PREFIX}script`, (ctx) => {
    const input = ctx.json();
    if (!isPlainObject(input)) throw new HttpError(400, 'script must be a JSON object');
    const { method, path } = parseRoute(input.route);
    if (!Array.isArray(input.responses) || input.responses.length === 0) {
      throw new HttpError(400, 'responses must be a non-empty array');
    }
    const responses = input.responses.map(parseResponse);
    const queued = state.enqueueScript(method, path, responses);
    return json(200, { ok: true, queued });
  });

  router.get(`${CONTROL_PREFIX}requests`, () => json(200, { requests: state.requests }));

  registerDesktopControl(router, state, CONTROL_PREFIX);
  registerWebControl(router, state, CONTROL_PREFIX);
}
