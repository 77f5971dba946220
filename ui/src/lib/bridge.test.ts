import { afterEach, describe, expect, it, vi } from 'vitest';
import { callCommand } from './bridge';

afterEach(() => {
  delete window.webkit;
  delete window.__DORVANE_CONFIG__;
});

function fakeWebkit(answer: (message: string) => Promise<unknown>) {
  const postMessage = vi.fn(answer);
  window.webkit = { messageHandlers: { dorvane: { postMessage } } };
  window.__DORVANE_CONFIG__ = { bridge: 'webkit' };
  return postMessage;
}

describe('callCommand over the window bridge', () => {
  it('sends {cmd, args} as JSON text and resolves with the value', async () => {
    const post = fakeWebkit(async () => '{"ok":true,"value":{"b":1,"a":[2]}}');
    await expect(callCommand('get_deal', { id: 'd1' })).resolves.toEqual({ b: 1, a: [2] });
    expect(JSON.parse(post.mock.calls[0][0])).toEqual({ cmd: 'get_deal', args: { id: 'd1' } });
  });

  it('rejects with the error text as a plain string', async () => {
    fakeWebkit(async () => '{"ok":false,"error":"Command x not found"}');
    const reason = await callCommand('x').catch((e: unknown) => e);
    expect(reason).toBe('Command x not found');
  });

  it('turns a failing or garbled bridge into a plain string too', async () => {
    fakeWebkit(async () => {
      throw new Error('handler gone');
    });
    expect(await callCommand('a').catch((e: unknown) => e)).toBe('handler gone');
    fakeWebkit(async () => 'not json');
    expect(typeof (await callCommand('a').catch((e: unknown) => e))).toBe('string');
  });

  it('answers null for a value-less success', async () => {
    fakeWebkit(async () => '{"ok":true,"value":null}');
    await expect(callCommand('logout', { sessionId: 's' })).resolves.toBeNull();
  });
});
