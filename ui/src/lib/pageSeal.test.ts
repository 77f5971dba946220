import { afterEach, describe, expect, it, vi } from 'vitest';
import { createElement } from 'react';
import { render, screen } from '@testing-library/react';
import { BRIDGE_COUNTER_ITEM, BRIDGE_KEY_ITEM, BRIDGE_TAB_ITEM, SENT_BEFORE_SIGN_OUT, SIGNED_OUT } from './pageSeal';
import { STOPPED_TEXT } from './stopped';

afterEach(() => {
  sessionStorage.clear();
  delete (navigator as { locks?: unknown }).locks;
  vi.unstubAllGlobals();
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

const TAB = '1a'.repeat(16);
const KEY = 'ab'.repeat(32);
const NEW_KEY = 'cd'.repeat(32);
const hexOf = (n: number, digits: number) => n.toString(16).padStart(2, '0').repeat(digits / 2);

interface Received {
  url: string;
  init: RequestInit;
  tab?: string;
  counter?: number;
  call?: { cmd: string; args: Record<string, unknown> };
}

/**
 * Answers like the host: a tab id and key of its own to each ask (TAB and KEY first), then
 * each tab's sealed calls under its key with counters of its own; `answer` gives each answer text.
 */
function fakeHost(
  answer: (call: { cmd: string }) => string,
  // renewTo: the key a logout hands over; retireTo: the key the host takes the tab's for once
  // `calls` calls were answered (its next call is answered with it, unrun); busyAsks: key asks
  // refused with 429 first.
  options: { renewTo?: string; retireTo?: string; retireAfter?: number; busyAsks?: number } = {},
) {
  const tabs = new Map<string, { key: string; highest: number; retired?: string }>();
  let asks = 0;
  let answered = 0;
  let busy = options.busyAsks ?? 0;
  const received: Received[] = [];
  const fetch = vi.fn(async (url: string, init: RequestInit) => {
    const entry: Received = { url, init };
    received.push(entry);
    if (url === '/__dorvane/key') {
      if (busy > 0) {
        busy -= 1;
        return new Response('Too Many Requests\n', { status: 429 });
      }
      asks += 1;
      const first = !tabs.has(TAB);
      const tab = first ? TAB : hexOf(asks, 32);
      const key = first ? KEY : hexOf(asks + 100, 64);
      tabs.set(tab, { key, highest: 0 });
      return new Response(JSON.stringify({ tab, key }), { status: 200 });
    }
    const { tab, counter, sealed } = JSON.parse(init.body as string) as { tab: string; counter: number; sealed: string };
    Object.assign(entry, { tab, counter });
    const held = tabs.get(tab);
    if (held && options.retireTo && answered === options.retireAfter && !held.retired) {
      Object.assign(held, { retired: held.key, key: options.retireTo, highest: 0 });
    }
    if (held?.retired && counter > 0) {
      try {
        const text = await openText(held.retired, 'call', counter, sealed);
        entry.call = JSON.parse(text);
        const renewed = `{"ok":false,"error":"The tab's key was renewed; the call was not run and is sent again"}`;
        return new Response(JSON.stringify({ sealed: await sealText(held.retired, 'answer', counter, renewed) }), {
          status: 200,
          headers: { 'X-Dorvane-Key': await sealText(held.retired, 'key', counter, held.key) },
        });
      } catch {
        // not under the retired key: on to the current one
      }
    }
    if (!held || counter <= held.highest) return new Response('Forbidden\n', { status: 403 });
    const used = held.key;
    let text: string;
    try {
      text = await openText(used, 'call', counter, sealed);
    } catch {
      return new Response('Forbidden\n', { status: 403 });
    }
    held.highest = counter;
    entry.call = JSON.parse(text);
    const headers: Record<string, string> = {};
    if (entry.call!.cmd === 'logout' && options.renewTo) {
      tabs.set(tab, { key: options.renewTo, highest: 0 });
      headers['X-Dorvane-Key'] = await sealText(used, 'key', counter, options.renewTo);
    }
    answered += 1;
    const body = JSON.stringify({ sealed: await sealText(used, 'answer', counter, answer(entry.call!)) });
    return new Response(body, { status: 200, headers });
  });
  vi.stubGlobal('fetch', fetch);
  return { fetch, received, tabs };
}

/** The browser's locks: a name is held by one page at a time, until that page lets it go (a wait for it times out). */
function fakeLocks() {
  const held = new Set<string>();
  const locks = {
    request: vi.fn(async (name: string, options: LockOptions, callback: (lock: unknown) => unknown) => {
      if (held.has(name)) {
        if (options.signal) throw new DOMException('The wait timed out', 'TimeoutError');
        return callback(null);
      }
      held.add(name);
      try {
        return await callback({ name, mode: 'exclusive' });
      } finally {
        held.delete(name);
      }
    }),
  };
  Object.defineProperty(navigator, 'locks', { value: locks, configurable: true });
  return { ...locks, held };
}

/** The bridge as a freshly loaded page has it (its key and stop live in the modules). */
async function freshPage() {
  vi.resetModules();
  return { ...(await import('./bridge')), ...(await import('./stopped')) };
}

function keep(tab: string, key: string, counter: number) {
  sessionStorage.setItem(BRIDGE_TAB_ITEM, tab);
  sessionStorage.setItem(BRIDGE_KEY_ITEM, key);
  sessionStorage.setItem(BRIDGE_COUNTER_ITEM, String(counter));
}

describe('calls through the browser host', () => {
  it('asks for a key once, then seals every call and opens the sealed answer', async () => {
    fakeLocks();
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
    expect([first.tab, first.counter, second.tab, second.counter]).toEqual([TAB, 1, TAB, 2]);
    expect(second.call).toEqual({ cmd: 'get_deal', args: { id: 'd1' } });
    // Nothing readable goes out: neither the key nor the call.
    for (const r of [first, second]) {
      expect(r.init.body).not.toContain(KEY);
      expect(r.init.body).not.toContain('get_deal');
      expect(r.init.body).not.toContain('d1');
    }
    expect([BRIDGE_TAB_ITEM, BRIDGE_KEY_ITEM, BRIDGE_COUNTER_ITEM].map((i) => sessionStorage.getItem(i))).toEqual([TAB, KEY, '2']);
  });

  it('goes on after a reload with the kept key and count, without asking again', async () => {
    keep(TAB, KEY, 41);
    fakeLocks();
    const page = await freshPage();
    const host = fakeHost(() => '{"ok":true,"value":1}');
    host.tabs.set(TAB, { key: KEY, highest: 41 });
    await expect(page.callCommand('a')).resolves.toBe(1);
    expect(host.received.map((r) => [r.url, r.tab, r.counter])).toEqual([['/__dorvane/call', TAB, 42]]);
  });

  // A duplicated tab starts with the original's session storage while the original still lives.
  it('a copy of a living tab asks for a key of its own, and both tabs go on', async () => {
    const locks = fakeLocks();
    const original = await freshPage();
    const host = fakeHost((call) => JSON.stringify({ ok: true, value: call.cmd }));
    await original.callCommand('first');
    const copy = await freshPage();
    const results: unknown[] = [];
    for (const cmd of ['a', 'b', 'c', 'd']) results.push(await (cmd < 'c' ? copy : original).callCommand(cmd));
    results.push(await copy.callCommand('e'), await original.callCommand('f'));
    expect(results).toEqual(['a', 'b', 'c', 'd', 'e', 'f']);
    const [copyTab] = [...host.tabs.keys()].filter((t) => t !== TAB);
    expect(host.received.filter((r) => r.url === '/__dorvane/key')).toHaveLength(2);
    expect(host.received.filter((r) => r.call).map((r) => [r.call!.cmd, r.tab === TAB ? 'original' : 'copy'])).toEqual([
      ['first', 'original'],
      ['a', 'copy'],
      ['b', 'copy'],
      ['c', 'original'],
      ['d', 'original'],
      ['e', 'copy'],
      ['f', 'original'],
    ]);
    expect(locks.held).toEqual(new Set([`dorvane-tab ${TAB}`, `dorvane-tab ${copyTab}`]));
  });

  it('without locks a page cannot tell a copy from a reload and asks at every load', async () => {
    keep(TAB, KEY, 5);
    const page = await freshPage();
    const host = fakeHost(() => '{"ok":true,"value":1}');
    host.tabs.set(TAB, { key: KEY, highest: 5 });
    await expect(page.callCommand('a')).resolves.toBe(1);
    expect(host.received.map((r) => r.url)).toEqual(['/__dorvane/key', '/__dorvane/call']);
    expect(host.received[1].tab).not.toBe(TAB);
  });

  it('rejects with the error text unchanged, that of a call which crossed a sign-out too', async () => {
    const page = await freshPage();
    fakeHost(() => `{"ok":false,"error":"${SENT_BEFORE_SIGN_OUT}"}`);
    expect(await page.callCommand('get_deal').catch((e: unknown) => e)).toBe(SENT_BEFORE_SIGN_OUT);
    expect(page.hostStopped()).toBe(false);
  });

  it('takes the new key from the sign-out answer, and calls made meanwhile go out under it', async () => {
    fakeLocks();
    const page = await freshPage();
    const host = fakeHost((call) => (call.cmd === 'logout' ? '{"ok":true,"value":null}' : '{"ok":true,"value":7}'), {
      renewTo: NEW_KEY,
    });
    await page.callCommand('a');
    const out = page.callCommand('logout', { sessionId: 's' });
    const meanwhile = page.callCommand('b');
    await expect(out).resolves.toBeNull();
    await expect(meanwhile).resolves.toBe(7);
    expect(host.received.slice(1).map((r) => [r.call?.cmd, r.tab, r.counter])).toEqual([
      ['a', TAB, 1],
      ['logout', TAB, 2],
      ['b', TAB, 1],
    ]);
    expect(sessionStorage.getItem(BRIDGE_KEY_ITEM)).toBe(NEW_KEY);
    expect(host.received[3].init.body).not.toContain(NEW_KEY);
  });
});

describe('a tab whose key the host took, or whose ask it refused for now', () => {
  it('takes the new key, sends the call again under it, and goes on without stopping', async () => {
    fakeLocks();
    const page = await freshPage();
    const host = fakeHost((call) => `{"ok":true,"value":"${call.cmd}"}`, { retireTo: NEW_KEY, retireAfter: 1 });
    await expect(page.callCommand('a')).resolves.toBe('a');
    await expect(page.callCommand('save_typed_form')).resolves.toBe('save_typed_form');
    await expect(page.callCommand('c')).resolves.toBe('c');
    expect(host.received.slice(1).map((r) => [r.call?.cmd, r.counter])).toEqual([
      ['a', 1],
      ['save_typed_form', 2],
      ['save_typed_form', 1],
      ['c', 2],
    ]);
    expect(sessionStorage.getItem(BRIDGE_KEY_ITEM)).toBe(NEW_KEY);
    expect(page.hostStopped()).toBe(false);
  });

  it('asks again for a key the host refused for now (429), and the call goes out', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const page = await freshPage();
      const host = fakeHost(() => '{"ok":true,"value":1}', { busyAsks: 2 });
      const call = page.callCommand('a');
      await vi.advanceTimersByTimeAsync(2500);
      await expect(call).resolves.toBe(1);
      expect(host.received.filter((r) => r.url === '/__dorvane/key')).toHaveLength(3);
      expect(page.hostStopped()).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });

  it('a tab the host answers as signed out shows the sign-in screen, and leaves local storage to the tab that signed in', async () => {
    const page = await freshPage();
    const { useAuthStore } = await import('./stores');
    localStorage.setItem('sessionId', 'another-tabs-session');
    useAuthStore.setState({ sessionId: 'old', user: { id: 'u', username: 'u', display_name: 'U' }, isAuthenticated: true });
    fakeHost(() => `{"ok":false,"error":"${SIGNED_OUT}"}`);
    expect(await page.callCommand('list_contacts').catch((e: unknown) => e)).toBe(SIGNED_OUT);
    expect(useAuthStore.getState().isAuthenticated).toBe(false);
    expect(localStorage.getItem('sessionId')).toBe('another-tabs-session');
    expect(page.hostStopped()).toBe(false);
    localStorage.clear();
  });
});

describe('a page being left', () => {
  it('keeps its key when its calls fail as the tab moves on to the next page', async () => {
    keep(TAB, KEY, 0);
    fakeLocks();
    const page = await freshPage();
    vi.stubGlobal('fetch', vi.fn(async () => {
      window.dispatchEvent(new Event('pagehide'));
      throw new TypeError('Failed to fetch');
    }));
    expect(await page.callCommand('a').catch((e: unknown) => e)).not.toBe(STOPPED_TEXT);
    expect(page.hostStopped()).toBe(false);
    expect(sessionStorage.getItem(BRIDGE_KEY_ITEM)).toBe(KEY);
    window.dispatchEvent(new Event('pageshow'));
    fakeHost(() => '{"ok":true,"value":2}').tabs.set(TAB, { key: KEY, highest: 1 });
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
    keep(TAB, KEY, 3);
    const locks = fakeLocks();
    const page = await freshPage();
    const fetch = vi.fn(async (_url: string, init: RequestInit) => answer(init));
    vi.stubGlobal('fetch', fetch);
    expect(await page.callCommand('create_user', { password: 'typed' }).catch((e: unknown) => e)).toBe(STOPPED_TEXT);
    expect(page.hostStopped()).toBe(true);
    expect([BRIDGE_TAB_ITEM, BRIDGE_KEY_ITEM].map((i) => sessionStorage.getItem(i))).toEqual([null, null]);
    expect(await page.callCommand('login', { password: 'typed later' }).catch((e: unknown) => e)).toBe(STOPPED_TEXT);
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(locks.request).toHaveBeenCalledTimes(1);
    await vi.waitFor(() => expect(locks.held.size).toBe(0));
  });

  const refusedKeys: Array<[string, () => Response]> = [
    ['a refusal', () => new Response('Forbidden\n', { status: 403 })],
    ['a bare key', () => new Response(KEY, { status: 200 })],
    ['a key without a tab', () => new Response(JSON.stringify({ key: KEY }), { status: 200 })],
  ];
  it.each(refusedKeys)('stops when the host answers the ask for a key with %s', async (_what, answer) => {
    const page = await freshPage();
    const fetch = vi.fn(async () => answer());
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
