// Request bodies are read up to a small bound: every request of the service
// (a JSON object, a form) fits in a few KiB. A body that declares a larger
// length is refused before any of it is read; a body without a length is
// read until it passes the bound. Either way the answer is 413 and the
// connection closes (server.js), so the rest is never kept.

export const bodyLimitBytes = 16 * 1024;

export class BodyTooLarge extends Error {
  constructor() { super(`The request body is larger than ${bodyLimitBytes / 1024} KiB`); }
}

// Whether the request says its body is larger than the bound.
export function declaresTooLarge(req) {
  const length = Number(req.headers['content-length'] ?? 0);
  return !(length <= bodyLimitBytes);
}

// The whole body, or BodyTooLarge as soon as it passes the bound.
export async function readBoundedBody(req) {
  if (declaresTooLarge(req)) throw new BodyTooLarge();
  const chunks = [];
  let received = 0;
  for await (const chunk of req.iterator({ destroyOnReturn: false })) {
    received += chunk.length;
    if (received > bodyLimitBytes) throw new BodyTooLarge();
    chunks.push(chunk);
  }
  return Buffer.concat(chunks, received);
}
