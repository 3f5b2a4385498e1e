// Prepares note bodies off the page's thread: { id, body, nonce } in, { id, prepared } out.
// It keeps the last body's blocks, so that an edit lexes only the blocks around it.
import { prepareEdit, type LexMemo } from './markdownLex';

let memo: LexMemo | null = null;

self.onmessage = (event: MessageEvent<{ id: number; body: string; nonce: string }>) => {
  const { id, body, nonce } = event.data;
  const answer = prepareEdit(memo, body, nonce);
  memo = answer.memo;
  self.postMessage({ id, prepared: answer.prepared });
};
