// Reference workspace server for tests and local runs.
//
//   node server.mjs [--port N] [--host H]
//
// --port 0 (the default) takes a free port. Prints "LISTENING <port>" once
// ready. Exits on SIGTERM, SIGINT or when standard input closes, so a test
// that dies cannot leave it running.

import { fail as failWith, serveUntilStdinCloses } from '../support/node/serve.mjs';
import http from 'node:http';
import net from 'node:net';

import { createApp } from './lib/app.mjs';
import { registerControl } from './lib/control.mjs';
import { Router } from './lib/router.mjs';
import { State } from './lib/state.mjs';
import { routeModules } from './routes/index.mjs';

function fail(message) {
  failWith('reference server', message);
}

function isLoopback(host) {
  if (host === 'localhost') return true;
  if (net.isIPv4(host)) return host.startsWith('127.');
  if (net.isIPv6(host)) return host === '::1';
  return false;
}

function parseArgs(argv) {
  const options = { port: 0, host: '127.0.0.1' };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const eq = arg.indexOf('=');
    const name = eq < 0 ? arg : arg.slice(0, eq);
    if (name !== '--port' && name !== '--host') fail(`unknown argument ${arg}`);
    const value = eq < 0 ? argv[++i] : arg.slice(eq + 1);
    if (value === undefined) fail(`${name} needs a value`);
    if (name === '--port') {
      if (!/^\d+$/.test(value) || Number(value) > 65535) fail(`--port must be 0 to 65535, not ${value}`);
      options.port = Number(value);
    } else {
      if (!isLoopback(value)) fail(`--host must be a loopback address, not ${value}`);
      options.host = value;
    }
  }
  return options;
}

const options = parseArgs(process.argv.slice(2));
const state = new State();
const router = new Router();
registerControl(router, state);
for (const module of routeModules) module.register(router, state);

const server = http.createServer(createApp({ router, state }));
// An idle connection is kept as long as common front servers keep one
// (nginx: 75 s), not Node's 5 s, so that clients polling every half minute
// meet the server as they would in production.
server.keepAliveTimeout = 75_000;

serveUntilStdinCloses(server, { name: 'reference server', host: options.host, port: options.port });
