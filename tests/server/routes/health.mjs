import { json } from '../lib/http.mjs';

export function register(router) {
  router.get('/health', () => json(200, { ok: true }));
}
