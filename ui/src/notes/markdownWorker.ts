// Prepares note bodies off the page's thread: { id, body, nonce } in, { id, prepared } out.
import { prepareNext } from './markdownLex';

self.onmessage = (event: MessageEvent<{ id: number; body: string; nonce: string }>) => {
  const { id, body, nonce } = event.data;
  self.postMessage({ id, prepared: prepareNext(body, nonce) });
};
