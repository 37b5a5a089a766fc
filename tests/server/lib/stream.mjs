// Scripted streams: an answer written as a list of chunks with pauses
// between them, for clients that must cope with arbitrary chunking, slow
// streams and connections cut in the middle.
//
// Descriptor: { status, headers, chunks: [{ bytes | base64, delayMs, repeat }], cut }
// Each chunk waits delayMs, then writes its bytes; repeat sends it that many
// times. "cut" destroys the connection after the last chunk instead of
// ending the answer.

import { setTimeout as sleep } from 'node:timers/promises';

export function chunkBytes(chunk) {
  return 'base64' in chunk ? Buffer.from(chunk.base64, 'base64') : Buffer.from(chunk.bytes ?? '', 'utf8');
}

function write(res, bytes) {
  return new Promise((resolve) => {
    if (res.write(bytes)) resolve();
    else res.once('drain', resolve);
  });
}

export async function sendChunks(res, descriptor) {
  const headers = { 'content-type': 'text/event-stream', 'cache-control': 'no-store', ...(descriptor.headers ?? {}) };
  res.writeHead(descriptor.status ?? 200, headers);
  res.flushHeaders();
  let closed = false;
  res.on('close', () => {
    closed = true;
  });
  for (const chunk of descriptor.chunks) {
    const bytes = chunkBytes(chunk);
    for (let i = 0; i < (chunk.repeat ?? 1); i++) {
      if (chunk.delayMs) await sleep(chunk.delayMs);
      if (closed) return;
      await write(res, bytes);
    }
  }
  if (descriptor.cut) {
    // Give the written bytes a moment to leave before the reset.
    await sleep(20);
    res.socket?.destroy();
  } else {
    res.end();
  }
}
