// Runs once when the browser starts the extension. The test writes config.json
// beside this file with the loopback address of its own small HTTP server:
// GET /next answers {"capture": {...}} or {"done": true}; each capture goes to
// the native host and the outcome is posted to /reply as {"reply": {...}} or
// {"error": "..."}.

const HOST_NAME = 'com.brivanta.mac.native_host';

async function report(server, outcome) {
  await fetch(server + '/reply', {
    method: 'POST',
    headers: {'Content-Type': 'application/json'},
    body: JSON.stringify(outcome),
  });
}

async function run() {
  const config = await (await fetch(chrome.runtime.getURL('config.json'))).json();
  for (;;) {
    const next = await (await fetch(config.server + '/next')).json();
    if (next.done) return;
    let outcome;
    try {
      outcome = {reply: await chrome.runtime.sendNativeMessage(HOST_NAME, next.capture)};
    } catch (error) {
      outcome = {error: String((error && error.message) || error)};
    }
    await report(config.server, outcome);
  }
}

run().catch((error) => console.error('capture bridge test: ' + error));
