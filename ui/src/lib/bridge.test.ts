import { afterEach, describe, expect, it, vi } from 'vitest';
import { createElement } from 'react';
import { render, screen } from '@testing-library/react';
import { BRIDGE_COUNTER_ITEM, BRIDGE_KEY_ITEM, callCommand } from './bridge';
import { STOPPED_TEXT } from './stopped';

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

// A stand-in for the browser host's bridge, sealing as src/hosts/page_seal.h says.
const encoder = new TextEncoder();

async function sealingKey(hex: string) {
  const bytes = Uint8Array.from(hex.match(/../g)!.map((b) => parseInt(b, 16)));
  const secret = await crypto.subtle.importKey('raw', bytes, 'HKDF', false, ['deriveKey']);
  return crypto.subtle.deriveKey(
    { name: 'HKDF', hash: 'SHA-256', salt: encoder.encode('dorvane-page'), info: encoder.encode('bridge') },
    secret,
    { name: 'AES-GCM', length: 256 },
    false,
    ['encrypt', 'decrypt'],
  );
}

async function sealText(hex: string, part: string, counter: number, text: string) {
  const iv = crypto.getRandomValues(new Uint8Array(12));
  const additionalData = encoder.encode(`dorvane-page ${part} ${counter}`);
  const sealed = new Uint8Array(
    await crypto.subtle.encrypt({ name: 'AES-GCM', iv, additionalData }, await sealingKey(hex), encoder.encode(text)),
  );
  return btoa(String.fromCharCode(...iv, ...sealed));
}

async function openText(hex: string, part: string, counter: number, text: string) {
  const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  const additionalData = encoder.encode(`dorvane-page ${part} ${counter}`);
  const plain = await crypto.subtle.decrypt(
    { name: 'AES-GCM', iv: bytes.subarray(0, 12), additionalData },
    await sealingKey(hex),
    bytes.subarray(12),
  );
  return new TextDecoder().decode(plain);
}

const KEY = 'ab'.repeat(32);
const NEW_KEY = 'cd'.repeat(32);

interface Received {
  url: string;
  init: RequestInit;
  counter?: number;
  call?: { cmd: string; args: Record<string, unknown> };
}

/** Answers like the host: the key once, then sealed calls under it; `answer` gives each call's answer text. */
function fakeHost(answer: (call: { cmd: string }) => string, options: { key?: string; renewTo?: string } = {}) {
  let key = options.key ?? KEY;
  let asked = false;
  let highest = 0;
  const received: Received[] = [];
  const fetch = vi.fn(async (url: string, init: RequestInit) => {
    const entry: Received = { url, init };
    received.push(entry);
    if (url === '/__dorvane/key') {
      if (asked) return new Response('Forbidden\n', { status: 403 });
      asked = true;
      return new Response(key, { status: 200 });
    }
    const { counter, sealed } = JSON.parse(init.body as string) as { counter: number; sealed: string };
    entry.counter = counter;
    if (counter <= highest) return new Response('Forbidden\n', { status: 403 });
    highest = counter;
    const used = key;
    let text: string;
    try {
      text = await openText(used, 'call', counter, sealed);
    } catch {
      return new Response('Forbidden\n', { status: 403 });
    }
    entry.call = JSON.parse(text);
    const headers: Record<string, string> = {};
    if (entry.call!.cmd === 'logout' && options.renewTo) {
      key = options.renewTo;
      highest = 0;
      headers['X-Dorvane-Key'] = await sealText(used, 'key', counter, key);
    }
    const body = JSON.stringify({ sealed: await sealText(used, 'answer', counter, answer(entry.call!)) });
    return new Response(body, { status: 200, headers });
  });
  vi.stubGlobal('fetch', fetch);
  return { fetch, received };
}

/** The bridge as a freshly loaded page has it (its key and stop live in the module). */
async function freshPage() {
  vi.resetModules();
  return { ...(await import('./bridge')), ...(await import('./stopped')) };
}

describe('callCommand over the browser host', () => {
  it('asks for the key once, then seals every call and opens the sealed answer', async () => {
    const page = await freshPage();
    const host = fakeHost(() => '{"ok":true,"value":true}');
    await expect(page.callCommand('check_has_user')).resolves.toBe(true);
    await expect(page.callCommand('get_deal', { id: 'd1' })).resolves.toBe(true);
    expect(host.received.map((r) => r.url)).toEqual(['/__dorvane/key', '/__dorvane/call', '/__dorvane/call']);
    expect(host.received[0].init).toMatchObject({ method: 'POST', credentials: 'same-origin' });
    expect(host.received[0].init.headers).toMatchObject({ 'X-Dorvane-Bridge': '1' });
    const [, first, second] = host.received;
    expect(first.init).toMatchObject({ method: 'POST', credentials: 'same-origin' });
    expect(first.init.headers).toEqual({ 'X-Dorvane-Bridge': '1', 'Content-Type': 'application/json' });
    expect([first.counter, second.counter]).toEqual([1, 2]);
    expect(second.call).toEqual({ cmd: 'get_deal', args: { id: 'd1' } });
    // Nothing readable goes out: neither the key nor the call.
    for (const r of [first, second]) {
      expect(r.init.body).not.toContain(KEY);
      expect(r.init.body).not.toContain('get_deal');
      expect(r.init.body).not.toContain('d1');
    }
    expect(sessionStorage.getItem(BRIDGE_KEY_ITEM)).toBe(KEY);
    expect(sessionStorage.getItem(BRIDGE_COUNTER_ITEM)).toBe('2');
  });

  it('goes on after a reload with the kept key and count, without asking again', async () => {
    sessionStorage.setItem(BRIDGE_KEY_ITEM, KEY);
    sessionStorage.setItem(BRIDGE_COUNTER_ITEM, '41');
    const page = await freshPage();
    const host = fakeHost(() => '{"ok":true,"value":1}');
    await expect(page.callCommand('a')).resolves.toBe(1);
    expect(host.received.map((r) => [r.url, r.counter])).toEqual([['/__dorvane/call', 42]]);
  });

  it('rejects with the command error text unchanged', async () => {
    const page = await freshPage();
    fakeHost(() => '{"ok":false,"error":"invalid args `id` for command `get_deal`: command get_deal missing required key id"}');
    expect(await page.callCommand('get_deal').catch((e: unknown) => e)).toBe(
      'invalid args `id` for command `get_deal`: command get_deal missing required key id',
    );
    expect(page.hostStopped()).toBe(false);
  });

  it('takes the new key from the sign-out answer, and calls made meanwhile go out under it', async () => {
    const page = await freshPage();
    const host = fakeHost((call) => (call.cmd === 'logout' ? '{"ok":true,"value":null}' : '{"ok":true,"value":7}'), {
      renewTo: NEW_KEY,
    });
    await page.callCommand('a');
    const out = page.callCommand('logout', { sessionId: 's' });
    const meanwhile = page.callCommand('b');
    await expect(out).resolves.toBeNull();
    await expect(meanwhile).resolves.toBe(7);
    expect(host.received.slice(1).map((r) => [r.call?.cmd, r.counter])).toEqual([
      ['a', 1],
      ['logout', 2],
      ['b', 1],
    ]);
    expect(sessionStorage.getItem(BRIDGE_KEY_ITEM)).toBe(NEW_KEY);
    expect(host.received[3].init.body).not.toContain(NEW_KEY);
  });
});

describe('a page being left', () => {
  it('keeps its key when its calls fail as the tab moves on to the next page', async () => {
    sessionStorage.setItem(BRIDGE_KEY_ITEM, KEY);
    const page = await freshPage();
    vi.stubGlobal('fetch', vi.fn(async () => {
      window.dispatchEvent(new Event('pagehide'));
      throw new TypeError('Failed to fetch');
    }));
    expect(await page.callCommand('a').catch((e: unknown) => e)).not.toBe(STOPPED_TEXT);
    expect(page.hostStopped()).toBe(false);
    expect(sessionStorage.getItem(BRIDGE_KEY_ITEM)).toBe(KEY);
    window.dispatchEvent(new Event('pageshow'));
    fakeHost(() => '{"ok":true,"value":2}');
    await expect(page.callCommand('b')).resolves.toBe(2);
  });
});

describe('a page whose host has gone', () => {
  const squatters: Array<[string, (init: RequestInit) => Promise<Response>]> = [
    ['nothing answers', async () => {
      throw new TypeError('Failed to fetch');
    }],
    ['a refusal', async () => new Response('Forbidden\n', { status: 403 })],
    ['an unsealed answer', async () => new Response('{"ok":true,"value":true}', { status: 200 })],
    ['an answer sealed under another key', async (init) => {
      const { counter } = JSON.parse(init.body as string);
      return new Response(JSON.stringify({ sealed: await sealText(NEW_KEY, 'answer', counter, '{"ok":true,"value":1}') }));
    }],
    ['the call sent back as its answer', async (init) => {
      const { sealed } = JSON.parse(init.body as string);
      return new Response(JSON.stringify({ sealed }));
    }],
    ['an answer for another call', async (init) => {
      const { counter } = JSON.parse(init.body as string);
      return new Response(JSON.stringify({ sealed: await sealText(KEY, 'answer', counter + 1, '{"ok":true,"value":1}') }));
    }],
  ];

  it.each(squatters)('stops at once on %s, drops its key and sends nothing more', async (_what, answer) => {
    sessionStorage.setItem(BRIDGE_KEY_ITEM, KEY);
    sessionStorage.setItem(BRIDGE_COUNTER_ITEM, '3');
    const page = await freshPage();
    const fetch = vi.fn(async (_url: string, init: RequestInit) => answer(init));
    vi.stubGlobal('fetch', fetch);
    expect(await page.callCommand('create_user', { password: 'typed' }).catch((e: unknown) => e)).toBe(STOPPED_TEXT);
    expect(page.hostStopped()).toBe(true);
    expect(sessionStorage.getItem(BRIDGE_KEY_ITEM)).toBeNull();
    expect(await page.callCommand('login', { password: 'typed later' }).catch((e: unknown) => e)).toBe(STOPPED_TEXT);
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it('stops when the host will not give it a key', async () => {
    const page = await freshPage();
    const fetch = vi.fn(async () => new Response('Forbidden\n', { status: 403 }));
    vi.stubGlobal('fetch', fetch);
    expect(await page.callCommand('check_has_user').catch((e: unknown) => e)).toBe(STOPPED_TEXT);
    expect(page.hostStopped()).toBe(true);
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it('shows only the stopped text', async () => {
    const page = await freshPage();
    const { App } = await import('@/app/App');
    vi.stubGlobal('fetch', vi.fn(async () => new Response('', { status: 404 })));
    render(createElement(App));
    await screen.findByText(STOPPED_TEXT);
    expect(document.body.textContent).toBe(STOPPED_TEXT);
    expect(page.hostStopped()).toBe(true);
  });
});
