// Prints the RFC 7638 SHA-256 thumbprint of the JWK given as JSON on stdin.
import { calculateJwkThumbprint } from 'jose';

const chunks = [];
for await (const chunk of process.stdin) chunks.push(chunk);
const jwk = JSON.parse(Buffer.concat(chunks).toString('utf8'));
process.stdout.write(await calculateJwkThumbprint(jwk, 'sha256'));
