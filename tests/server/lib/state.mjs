// Everything the server remembers between requests. Reset gives a test a
// clean server without restarting it; later state belongs in reset too.

export function routeKey(method, path) {
  return `${method.toUpperCase()} ${path}`;
}

export class State {
  constructor() {
    this.reset();
  }

  reset() {
    this.requests = [];
    this.scripts = new Map();
  }

  logRequest(entry) {
    this.requests.push(entry);
  }

  enqueueScript(method, path, responses) {
    const key = routeKey(method, path);
    const queue = this.scripts.get(key) ?? [];
    queue.push(...responses);
    this.scripts.set(key, queue);
    return queue.length;
  }

  // The next scripted answer for this method and path, or undefined.
  takeScripted(method, path) {
    const key = routeKey(method, path);
    const queue = this.scripts.get(key);
    if (!queue) return undefined;
    const next = queue.shift();
    if (queue.length === 0) this.scripts.delete(key);
    return next;
  }
}
