// Method and path matching. Patterns are literal segments and ":name"
// parameters; a parameter matches one whole percent-decoded segment.

function splitPath(path) {
  return path.split('/').slice(1);
}

function matchSegments(pattern, segments) {
  if (pattern.length !== segments.length) return null;
  const params = {};
  for (let i = 0; i < pattern.length; i++) {
    const want = pattern[i];
    if (want.startsWith(':')) {
      let value;
      try {
        value = decodeURIComponent(segments[i]);
      } catch {
        return null;
      }
      if (value === '') return null;
      params[want.slice(1)] = value;
    } else if (want !== segments[i]) {
      return null;
    }
  }
  return params;
}

export class Router {
  #routes = [];

  add(method, path, handler) {
    this.#routes.push({ method: method.toUpperCase(), pattern: splitPath(path), handler });
    return this;
  }

  get(path, handler) {
    return this.add('GET', path, handler);
  }

  post(path, handler) {
    return this.add('POST', path, handler);
  }

  put(path, handler) {
    return this.add('PUT', path, handler);
  }

  delete(path, handler) {
    return this.add('DELETE', path, handler);
  }

  // { handler, params } for a match; { allowed } when only the method
  // differs; null when no route has this path.
  match(method, path) {
    const segments = splitPath(path);
    const allowed = [];
    for (const route of this.#routes) {
      const params = matchSegments(route.pattern, segments);
      if (!params) continue;
      if (route.method === method) return { handler: route.handler, params };
      allowed.push(route.method);
    }
    return allowed.length ? { allowed } : null;
  }
}
