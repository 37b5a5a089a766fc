// Server-sent event frames for inference answers.

export function frame(event, data) {
  return `event: ${event}\ndata: ${JSON.stringify(data)}\n\n`;
}

// The text of an answer cut into a few deltas, at code point boundaries.
function deltas(text) {
  const points = [...text];
  const size = Math.max(1, Math.ceil(points.length / 3));
  const pieces = [];
  for (let i = 0; i < points.length; i += size) pieces.push(points.slice(i, i + size).join(''));
  return pieces;
}

// An answer as a stream: its text as deltas, then the answer as "final".
export function answerStream(answer) {
  const text = typeof answer?.text === 'string' ? answer.text : '';
  const chunks = deltas(text).map((piece) => ({ bytes: frame('delta', { text: piece }) }));
  chunks.push({ bytes: frame('final', answer) });
  return { status: 200, headers: { 'content-type': 'text/event-stream; charset=utf-8' }, chunks };
}
