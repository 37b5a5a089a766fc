// Verifies a DPoP proof the way a resource server would.
// stdin: {"proof": "...", "method": "GET", "url": "...", "accessToken": "..." (optional),
//         "now": <seconds> (optional, defaults to the clock)}
// stdout: {"ok": true, "header": {...}, "claims": {...}} or {"ok": false, "error": "..."};
// the exit status is 0 only when the proof verifies.
import { verifyProof } from '../lib/dpop.mjs';

const chunks = [];
for await (const chunk of process.stdin) chunks.push(chunk);
try {
  const { header, claims } = await verifyProof(JSON.parse(Buffer.concat(chunks).toString('utf8')));
  process.stdout.write(JSON.stringify({ ok: true, header, claims }));
} catch (error) {
  process.stdout.write(JSON.stringify({ ok: false, error: String(error?.message ?? error) }));
  process.exitCode = 1;
}
