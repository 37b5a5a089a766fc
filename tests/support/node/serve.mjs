// How the test servers live: they print "LISTENING <port>" once ready and
// exit on SIGTERM, SIGINT or when their standard input closes, so they never
// outlive the test that started them.

export function fail(name, message) {
  process.stderr.write(`${name}: ${message}\n`);
  process.exit(2);
}

export function serveUntilStdinCloses(server, { name, host, port }) {
  function stop() {
    server.closeAllConnections();
    server.close();
    process.exit(0);
  }
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  process.stdin.on('end', stop);
  process.stdin.on('close', stop);
  process.stdin.on('error', stop);
  process.stdin.resume();

  server.on('error', (error) => fail(name, `cannot listen on ${host}:${port}: ${error.message}`));
  server.listen(port, host, () => {
    process.stdout.write(`LISTENING ${server.address().port}\n`);
  });
}
