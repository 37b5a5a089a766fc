// Reading request bodies and writing response descriptors.
//
// A response descriptor is the one shape both route handlers and scripted
// answers use: { status, headers, body }. A string body goes out as it is,
// any other present body as JSON; an absent body sends nothing. A descriptor
// with "chunks" is a scripted stream instead (see stream.mjs).

import { sendChunks } from './stream.mjs';

// `response`, when given, is the whole answer to send instead of the default
// {"error": message} body.
export class HttpError extends Error {
  constructor(status, message, response = undefined) {
    super(message);
    this.status = status;
    this.response = response;
  }
}

export const MAX_BODY_BYTES = 64 * 1024 * 1024;

export async function readBody(req, limit = MAX_BODY_BYTES) {
  const chunks = [];
  let size = 0;
  for await (const chunk of req) {
    size += chunk.length;
    if (size > limit) throw new HttpError(413, `request body is larger than ${limit} bytes`);
    chunks.push(chunk);
  }
  return Buffer.concat(chunks);
}

export function json(status, body, headers = {}) {
  return { status, headers, body };
}

export function errorResponse(status, message) {
  return json(status, { error: message });
}

function hasHeader(headers, name) {
  return Object.keys(headers).some((key) => key.toLowerCase() === name);
}

export function send(res, descriptor) {
  if (descriptor.chunks) return sendChunks(res, descriptor);
  const status = descriptor.status ?? 200;
  const headers = { ...(descriptor.headers ?? {}) };
  let payload = '';
  if (descriptor.body !== undefined) {
    if (typeof descriptor.body === 'string') {
      payload = descriptor.body;
      if (!hasHeader(headers, 'content-type')) headers['content-type'] = 'text/plain; charset=utf-8';
    } else {
      payload = JSON.stringify(descriptor.body);
      if (!hasHeader(headers, 'content-type')) headers['content-type'] = 'application/json';
    }
  }
  headers['content-length'] = Buffer.byteLength(payload);
  res.writeHead(status, headers);
  res.end(payload);
}
