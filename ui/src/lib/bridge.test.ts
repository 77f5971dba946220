import { afterEach, describe, expect, it, vi } from 'vitest';
import { BRIDGE_KEY_ITEM, callCommand, takeBridgeKeyFromAddress } from './bridge';

afterEach(() => {
  sessionStorage.clear();
  delete window.webkit;
  delete window.__DORVANE_CONFIG__;
  vi.unstubAllGlobals();
});

function fakeWebkit(answer: (message: string) => Promise<unknown>) {
  const postMessage = vi.fn(answer);
  window.webkit = { messageHandlers: { dorvane: { postMessage } } };
  window.__DORVANE_CONFIG__ = { bridge: 'webkit' };
  return postMessage;
}

function fakeFetch(status: number, body: string) {
  const fetch = vi.fn(async () => new Response(body, { status }));
  vi.stubGlobal('fetch', fetch);
  return fetch;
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

describe('callCommand over HTTP', () => {
  it('posts to the bridge endpoint with the custom header and resolves', async () => {
    const fetch = fakeFetch(200, '{"ok":true,"value":true}');
    await expect(callCommand('check_has_user')).resolves.toBe(true);
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/__dorvane/call');
    expect(init).toMatchObject({ method: 'POST', credentials: 'same-origin' });
    expect(init.headers).toMatchObject({ 'X-Dorvane-Bridge': '1', 'Content-Type': 'application/json' });
    expect(JSON.parse(init.body as string)).toEqual({ cmd: 'check_has_user', args: {} });
  });

  it('rejects with the command error text unchanged', async () => {
    fakeFetch(200, '{"ok":false,"error":"invalid args `id` for command `get_deal`: command get_deal missing required key id"}');
    expect(await callCommand('get_deal').catch((e: unknown) => e)).toBe(
      'invalid args `id` for command `get_deal`: command get_deal missing required key id',
    );
  });

  it('rejects with a string when the host refuses or the network fails', async () => {
    fakeFetch(403, 'Forbidden');
    const refused = await callCommand('a').catch((e: unknown) => e);
    expect(refused).toBe('Bridge refused the call (HTTP 403)');
    vi.stubGlobal('fetch', vi.fn(async () => { throw new TypeError('Failed to fetch'); }));
    expect(await callCommand('a').catch((e: unknown) => e)).toBe('Failed to fetch');
  });
});

describe('the browser host key', () => {
  const key = 'ab'.repeat(32);

  it('moves the key from the address into this tab and sends it with every call', async () => {
    window.history.replaceState(null, '', `/setup?x=1#dorvane-key=${key}`);
    takeBridgeKeyFromAddress();
    expect(window.location.hash).toBe('');
    expect(window.location.pathname + window.location.search).toBe('/setup?x=1');
    expect(sessionStorage.getItem(BRIDGE_KEY_ITEM)).toBe(key);
    const fetch = fakeFetch(200, '{"ok":true,"value":true}');
    await callCommand('check_has_user');
    const [, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(init.headers).toMatchObject({ 'X-Dorvane-Key': key });
  });

  it('leaves an address without a key as it is', () => {
    window.history.replaceState(null, '', '/contacts#section');
    takeBridgeKeyFromAddress();
    expect(window.location.hash).toBe('#section');
    expect(sessionStorage.getItem(BRIDGE_KEY_ITEM)).toBeNull();
  });

  it('keeps the new key the host gives when the user signs out', async () => {
    sessionStorage.setItem(BRIDGE_KEY_ITEM, key);
    const renewed = 'cd'.repeat(32);
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response('{"ok":true,"value":null}', { status: 200, headers: { 'X-Dorvane-Key': renewed } })),
    );
    await callCommand('logout', { sessionId: 's' });
    expect(sessionStorage.getItem(BRIDGE_KEY_ITEM)).toBe(renewed);
  });
});
