// A loopback MCP tool server for the local MCP client's tests, built on the
// official SDK's Streamable HTTP transport.
//
//   node server.mjs [--port N] [--mode json|sse] [--relay-tools]
//
// Serves MCP on "/mcp". --mode json answers requests with plain JSON; sse
// (the SDK's default) answers them with an event stream. --port 0 (the
// default) takes a free port. --relay-tools adds the executor relay's tools. Prints "LISTENING <port>" once ready. Exits on
// SIGTERM, SIGINT or when standard input closes, so a test that dies cannot
// leave it running.
//
// Tools:
//   echo {text}          one text item with the text
//   mixed                a text item, an image item and a second text item
//   fail {message}       a result marked as an error, carrying the message
//   announce_then_echo {text}
//                        a log notification on the request's stream, then as echo
//   forget_session       answers, and the server forgets the caller's session
//                        (its next request is answered 404)
// With --relay-tools also:
//   search {query}, describe {name}, call {name, arguments}
//                        one text item: the tool's name, a space and its
//                        arguments as JSON

import { fail as failWith, serveUntilStdinCloses } from '../support/node/serve.mjs';
import http from 'node:http';
import { randomUUID } from 'node:crypto';

import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import { isInitializeRequest } from '@modelcontextprotocol/sdk/types.js';
import { z } from 'zod';

// A 1×1 transparent PNG.
const kPixel =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';

function fail(message) {
  failWith('mcp test server', message);
}

function parseArgs(argv) {
  const options = { port: 0, mode: 'sse', relayTools: false };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--relay-tools') {
      options.relayTools = true;
      continue;
    }
    const eq = arg.indexOf('=');
    const name = eq < 0 ? arg : arg.slice(0, eq);
    if (name !== '--port' && name !== '--mode') fail(`unknown argument ${arg}`);
    const value = eq < 0 ? argv[++i] : arg.slice(eq + 1);
    if (value === undefined) fail(`${name} needs a value`);
    if (name === '--port') {
      if (!/^\d+$/.test(value) || Number(value) > 65535) fail(`--port must be 0 to 65535, not ${value}`);
      options.port = Number(value);
    } else {
      if (value !== 'json' && value !== 'sse') fail(`--mode must be json or sse, not ${value}`);
      options.mode = value;
    }
  }
  return options;
}

const options = parseArgs(process.argv.slice(2));

// Open sessions by id.
const sessions = new Map();

function text(value) {
  return { content: [{ type: 'text', text: value }] };
}

function makeServer() {
  const server = new McpServer({ name: 'brivanta-test-tools', version: '1.0.0' }, { capabilities: { logging: {} } });
  server.registerTool('echo', { description: 'Answers with the text.', inputSchema: { text: z.string() } }, ({ text: t }) =>
    text(t),
  );
  server.registerTool('mixed', { description: 'Answers with text, an image and text.' }, () => ({
    content: [
      { type: 'text', text: 'first' },
      { type: 'image', data: kPixel, mimeType: 'image/png' },
      { type: 'text', text: 'second' },
    ],
  }));
  server.registerTool(
    'fail',
    { description: 'Answers with a result marked as an error.', inputSchema: { message: z.string() } },
    ({ message }) => ({ ...text(message), isError: true }),
  );
  server.registerTool(
    'announce_then_echo',
    { description: 'Sends a log notification, then answers with the text.', inputSchema: { text: z.string() } },
    async ({ text: t }, extra) => {
      await extra.sendNotification({ method: 'notifications/message', params: { level: 'info', data: 'working' } });
      return text(t);
    },
  );
  // A tool without an input schema gets the request's extra as its only argument.
  server.registerTool('forget_session', { description: 'Forgets the caller’s session.' }, (extra) => {
    sessions.delete(extra.sessionId);
    return text('forgotten');
  });
  if (options.relayTools) registerRelayTools(server);
  return server;
}

// The tools a workspace server reaches through the executor relay; each
// answers with its name and the arguments it received.
function registerRelayTools(server) {
  const shapes = {
    search: { query: z.string() },
    describe: { name: z.string() },
    call: { name: z.string(), arguments: z.record(z.any()).optional() },
  };
  for (const [name, inputSchema] of Object.entries(shapes)) {
    server.registerTool(name, { description: `The relay's ${name} tool.`, inputSchema }, (args) =>
      text(`${name} ${JSON.stringify(args)}`),
    );
  }
}

function answerError(res, status, message) {
  res.writeHead(status, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify({ jsonrpc: '2.0', error: { code: -32000, message }, id: null }));
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

async function handle(req, res) {
  const path = new URL(req.url, 'http://127.0.0.1').pathname;
  if (path !== '/mcp') return answerError(res, 404, 'Not found');

  let body;
  if (req.method === 'POST') {
    try {
      body = JSON.parse(await readBody(req));
    } catch {
      return answerError(res, 400, 'Parse error');
    }
  }

  const sessionId = req.headers['mcp-session-id'];
  if (sessionId !== undefined) {
    const transport = sessions.get(sessionId);
    if (!transport) return answerError(res, 404, 'Session not found');
    return transport.handleRequest(req, res, body);
  }
  if (req.method !== 'POST' || !isInitializeRequest(body)) {
    return answerError(res, 400, 'Bad Request: No valid session ID provided');
  }

  const transport = new StreamableHTTPServerTransport({
    sessionIdGenerator: () => randomUUID(),
    enableJsonResponse: options.mode === 'json',
    onsessioninitialized: (id) => sessions.set(id, transport),
  });
  transport.onclose = () => {
    if (transport.sessionId) sessions.delete(transport.sessionId);
  };
  await makeServer().connect(transport);
  return transport.handleRequest(req, res, body);
}

const httpServer = http.createServer((req, res) => {
  handle(req, res).catch((error) => {
    process.stderr.write(`mcp test server: ${error.stack ?? error}\n`);
    if (!res.headersSent) answerError(res, 500, 'Internal error');
  });
});

serveUntilStdinCloses(httpServer, { name: 'mcp test server', host: '127.0.0.1', port: options.port });
